local n = 10000
for i = 1, n do
  print("HELLO, WORLD")
end
print(n)
