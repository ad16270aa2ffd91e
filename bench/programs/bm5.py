def empty():
    return


def bm5():
    a = 0
    for r in range(1, 31):
        k = 0
        while k < 10000:
            k += 1
            a = k // 2 * 3 + 4 - 5
            empty()
    return a


print(bm5())
