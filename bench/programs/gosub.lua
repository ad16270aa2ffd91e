local s = 0
local function add(j)
  s = (s + j) & 4095
end
for i = 1, 500 do
  for j = 1, 1000 do
    add(j)
  end
end
print(s)
