def safe(col, r):
    c = col[r]
    for k in range(1, r):
        d = col[k] - c
        if d == 0 or abs(d) == r - k:
            return False
    return True


def queens(n, passes):
    col = [0] * (n + 1)
    total = 0
    for _ in range(passes):
        solutions = 0
        r = 1
        col[1] = 0
        while r > 0:
            col[r] += 1
            if col[r] > n:
                r -= 1
            elif safe(col, r):
                if r == n:
                    solutions += 1
                else:
                    r += 1
                    col[r] = 0
        total += solutions
    return total


print(queens(8, 30))
