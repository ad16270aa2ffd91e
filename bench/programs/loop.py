def loop():
    a = 0
    for i in range(1, 1001):
        for j in range(1, 1001):
            a = (a + i * 3) & 255
    return a


print(loop())
