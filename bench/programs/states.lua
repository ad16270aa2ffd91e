local s, c, x = 0, 0, 7
for _ = 1, 40 do
  for _ = 1, 30000 do
    x = (x * 5 + 1) & 4095
    local k = x & 3
    if s == 0 then s = 1 + k
    elseif s == 1 then s = 5; c = c + 1
    elseif s == 2 and k < 2 then s = k + 4
    elseif s == 2 then s = 3
    elseif s == 3 then s = 0
    elseif s == 4 then s = 8 - k
    elseif s == 5 and c < 4000 then s = 9; c = c + 2
    elseif s == 5 then s = 9; c = 0
    elseif s == 6 then s = k
    elseif s == 7 then s = 10
    elseif s == 8 then s = 11 - k; c = c + 1
    elseif s == 9 then s = k * 2
    elseif s == 10 then s = 3
    elseif s == 11 then s = 0; c = c + 3
    end
  end
end
print(c)
