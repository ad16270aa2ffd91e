local function empty()
end
local m = {0, 0, 0, 0, 0}
local a, k = 0, 0
for r = 1, 30 do
  k = 0
  repeat
    k = k + 1
    a = k // 2 * 3 + 4 - 5
    empty()
    for l = 1, 5 do
      m[l] = a
    end
  until k >= 10000
end
print(m[5])
