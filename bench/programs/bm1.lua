local c = 0
for r = 1, 10 do
  for k = 1, 10000 do
  end
  c = c + r
end
print(c)
