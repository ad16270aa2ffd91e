local a = 0
for i = 1, 1000 do
  for j = 1, 300 do
    a = (((i * 3 + j * 5) // (j + 3) + (a * 7 + i) // (i // 10 + 1)) * (j // 150 + 1) - (i + j) * 2 + 3000) & 1023
  end
end
print(a)
