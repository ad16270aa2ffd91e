def states(passes, steps):
    s = c = 0
    x = 7
    for _ in range(passes):
        for _ in range(steps):
            x = (x * 5 + 1) & 4095
            k = x & 3
            if s == 0:
                s = 1 + k
            elif s == 1:
                s = 5
                c += 1
            elif s == 2 and k < 2:
                s = k + 4
            elif s == 2:
                s = 3
            elif s == 3:
                s = 0
            elif s == 4:
                s = 8 - k
            elif s == 5 and c < 4000:
                s = 9
                c += 2
            elif s == 5:
                s = 9
                c = 0
            elif s == 6:
                s = k
            elif s == 7:
                s = 10
            elif s == 8:
                s = 11 - k
                c += 1
            elif s == 9:
                s = k * 2
            elif s == 10:
                s = 3
            elif s == 11:
                s = 0
                c += 3
    return c


print(states(40, 30000))
