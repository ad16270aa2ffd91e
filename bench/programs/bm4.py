def bm4():
    a = 0
    for r in range(1, 31):
        k = 0
        while k < 10000:
            k += 1
            a = k // 2 * 3 + 4 - 5
    return a


print(bm4())
