local function empty()
end
local a, k = 0, 0
for r = 1, 30 do
  k = 0
  repeat
    k = k + 1
    a = k // 2 * 3 + 4 - 5
    empty()
  until k >= 10000
end
print(a)
