# No goto: the nearest thing is a loop that tests at its end.
i = 0
j = 0
while True:
    i = i + 1
    if i < 30000:
        continue
    i = 0
    j = j + 1
    if j >= 10:
        break
print(j)
