local write = io.write
local top = "+--------------------------+"
local middle = "|                          |"
local x, y, u, v, s = 1, 1, 1, 1, 0
for _ = 1, 30000 do
  write("\27[1;1H", top)
  for r = 1, 15 do
    write("\27[", r + 1, ";1H", middle)
  end
  write("\27[17;1H", top)
  x = x + u
  if x < 1 or x > 26 then u = -u; x = x + u + u end
  y = y + v
  if y < 1 or y > 15 then v = -v; y = y + v + v end
  write("\27[", y + 1, ";", x + 1, "HO")
  s = (s + x * y) & 1023
  write("\27[18;1HSCORE ", s, "   ")
end
write("\n")
print(s)
