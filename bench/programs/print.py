n = 10000
for i in range(1, n + 1):
    print("HELLO, WORLD")
print(n)
