def sieve():
    s = [0] * 8192
    c = 0
    for r in range(1, 31):
        for i in range(2, 8192):
            s[i] = 1
        c = 0
        for i in range(2, 8192):
            if s[i] == 0:
                continue
            c += 1
            k = i + i
            while k <= 8191:
                s[k] = 0
                k += i
    return c


print(sieve())
