def sieve(size, passes):
    flags = [0] * (size + 1)
    count = 0
    for _ in range(passes):
        count = 0
        for i in range(size + 1):
            flags[i] = 1
        for i in range(size + 1):
            if flags[i] == 0:
                continue
            prime = i + i + 3
            k = i + prime
            while k <= size:
                flags[k] = 0
                k += prime
            count += 1
    return count


print(sieve(8190, 100))
