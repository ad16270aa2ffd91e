def collatz(passes, last):
    t = 0
    for _ in range(passes):
        best = 0
        longest = 0
        for s in range(1, last + 1):
            x = s
            c = 1
            while x != 1:
                if x & 1:
                    x = x * 3 + 1
                else:
                    x //= 2
                c += 1
            if c > longest:
                longest = c
                best = s
        t = (t + best + longest) & 8191
    return t


print(collatz(100, 446))
