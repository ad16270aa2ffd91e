s = 0
def add(j):
    global s
    s = (s + j) & 4095
for i in range(1, 501):
    for j in range(1, 1001):
        add(j)
print(s)
