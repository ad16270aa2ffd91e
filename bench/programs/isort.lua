local n = 400
local a = {}
local x, t = 7, 0
for _ = 1, 40 do
  for i = 0, n - 1 do
    x = (x * 5 + 1) & 4095
    a[i] = x
  end
  for i = 1, n - 1 do
    local v = a[i]
    local j = i - 1
    while j >= 0 and a[j] > v do
      a[j + 1] = a[j]
      j = j - 1
    end
    a[j + 1] = v
  end
  t = (t + a[0] + a[n // 2] + a[n - 1]) & 32767
end
print(t)
