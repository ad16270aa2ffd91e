def empty():
    return


def bm7():
    m = [0] * 6
    a = 0
    for r in range(1, 31):
        k = 0
        while k < 10000:
            k += 1
            a = k // 2 * 3 + 4 - 5
            empty()
            for l in range(1, 6):
                m[l] = a
    return m[5]


print(bm7())
