def isort(passes, n):
    a = [0] * n
    x = 7
    t = 0
    for _ in range(passes):
        for i in range(n):
            x = (x * 5 + 1) & 4095
            a[i] = x
        for i in range(1, n):
            v = a[i]
            j = i - 1
            while j >= 0 and a[j] > v:
                a[j + 1] = a[j]
                j -= 1
            a[j + 1] = v
        t = (t + a[0] + a[n // 2] + a[n - 1]) & 32767
    return t


print(isort(40, 400))
