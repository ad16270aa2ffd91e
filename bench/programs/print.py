def hello(n):
    for i in range(1, n + 1):
        print("HELLO, WORLD")
    return n


print(hello(10000))
