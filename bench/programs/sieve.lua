local s = {}
local c = 0
for r = 1, 30 do
  for i = 2, 8191 do s[i] = 1 end
  c = 0
  for i = 2, 8191 do
    if s[i] ~= 0 then
      c = c + 1
      local k = i + i
      while k <= 8191 do
        s[k] = 0
        k = k + i
      end
    end
  end
end
print(c)
