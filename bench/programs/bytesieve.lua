local size = 8190
local flags = {}
local count = 0
for pass = 1, 100 do
  count = 0
  for i = 0, size do flags[i] = 1 end
  for i = 0, size do
    if flags[i] ~= 0 then
      local prime = i + i + 3
      local k = i + prime
      while k <= size do
        flags[k] = 0
        k = k + prime
      end
      count = count + 1
    end
  end
end
print(count)
