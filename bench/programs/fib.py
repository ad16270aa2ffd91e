def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def fibs(passes, calls):
    s = 0
    for _ in range(passes):
        for _ in range(calls):
            s = (s + fib(7)) & 4095
    return s


print(fibs(3, 20000))
