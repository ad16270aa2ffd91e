s=0
for i in range(1,1001):
    for j in range(1,1001):
        s=s+j*2//3
        if s>10000: s=s-10000
print(s)
