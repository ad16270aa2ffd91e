def bm2():
    for r in range(1, 31):
        k = 0
        while k < 10000:
            k += 1
    return k


print(bm2())
