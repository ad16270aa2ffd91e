def expr():
    a = 0
    for i in range(1, 1001):
        for j in range(1, 301):
            a = (((i * 3 + j * 5) // (j + 3) + (a * 7 + i) // (i // 10 + 1)) * (j // 150 + 1) - (i + j) * 2 + 3000) & 1023
    return a


print(expr())
