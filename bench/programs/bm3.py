def bm3():
    a = 0
    for r in range(1, 31):
        k = 0
        while k < 10000:
            k += 1
            a = k // k * k + k - k
    return a


print(bm3())
