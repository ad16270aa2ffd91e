local c = 0
for r = 1, 100 do
  for k = 1, 10000 do
  end
  c = c + r
end
print(c)
