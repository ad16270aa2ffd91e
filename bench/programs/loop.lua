local a = 0
for i = 1, 1000 do
  for j = 1, 1000 do
    a = (a + i * 3) & 255
  end
end
print(a)
