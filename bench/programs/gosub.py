def add(s, j):
    return (s + j) & 4095


def gosub():
    s = 0
    for i in range(1, 501):
        for j in range(1, 1001):
            s = add(s, j)
    return s


print(gosub())
