local t = 0
for _ = 1, 100 do
  local best, longest = 0, 0
  for s = 1, 446 do
    local x, c = s, 1
    while x ~= 1 do
      if x & 1 == 1 then x = x * 3 + 1 else x = x // 2 end
      c = c + 1
    end
    if c > longest then longest = c; best = s end
  end
  t = (t + best + longest) & 8191
end
print(t)
