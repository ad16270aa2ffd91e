local a, k = 0, 0
for r = 1, 30 do
  k = 0
  repeat
    k = k + 1
    a = k // k * k + k - k
  until k >= 10000
end
print(a)
