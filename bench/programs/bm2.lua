local k = 0
for r = 1, 30 do
  k = 0
  repeat
    k = k + 1
  until k >= 10000
end
print(k)
