def mandel(repeats):
    t = 0
    for _ in range(repeats):
        for q in range(-20, 21):
            for p in range(-32, 9):
                x = y = n = 0
                while True:
                    a = x * x // 16
                    b = y * y // 16
                    if a + b > 64:
                        break
                    # Truncating, as the BASICs divide.
                    y = int(2 * x * y / 16) + q
                    x = a - b + p
                    n += 1
                    if n >= 50:
                        break
                t = (t + n) & 32767
    return t


print(mandel(40))
