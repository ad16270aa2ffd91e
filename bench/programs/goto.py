# No goto: the nearest thing is a loop that tests at its end.
def goto():
    i = 0
    j = 0
    while True:
        i += 1
        if i < 30000:
            continue
        i = 0
        j += 1
        if j >= 10:
            break
    return j


print(goto())
