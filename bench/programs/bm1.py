def bm1():
    c = 0
    for r in range(1, 101):
        for k in range(1, 10001):
            pass
        c += r
    return c


print(bm1())
