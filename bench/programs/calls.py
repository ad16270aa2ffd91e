arr=[0]*256
s=0
def sub(j):
    global s
    a=j&255
    if a<128: s=s+1
    arr[a]=arr[a]+1
for i in range(1,301):
    for j in range(1,1001):
        sub(j)
print(s)
