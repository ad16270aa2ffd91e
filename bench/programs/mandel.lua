local t = 0
for _ = 1, 40 do
  for q = -20, 20 do
    for p = -32, 8 do
      local x, y, n = 0, 0, 0
      while true do
        local a = x * x // 16
        local b = y * y // 16
        if a + b > 64 then break end
        -- Truncating, as the BASICs divide.
        local m = 2 * x * y
        if m >= 0 then m = m // 16 else m = -((-m) // 16) end
        y = m + q
        x = a - b + p
        n = n + 1
        if n >= 50 then break end
      end
      t = (t + n) & 32767
    end
  end
end
print(t)
