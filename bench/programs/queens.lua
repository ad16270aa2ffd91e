local function safe(col, r)
  local c = col[r]
  for k = 1, r - 1 do
    local d = col[k] - c
    if d == 0 or math.abs(d) == r - k then return false end
  end
  return true
end

local function queens(n, passes)
  local col = {}
  local total = 0
  for _ = 1, passes do
    local solutions = 0
    local r = 1
    col[1] = 0
    while r > 0 do
      col[r] = col[r] + 1
      if col[r] > n then
        r = r - 1
      elseif safe(col, r) then
        if r == n then
          solutions = solutions + 1
        else
          r = r + 1
          col[r] = 0
        end
      end
    end
    total = total + solutions
  end
  return total
end

print(queens(8, 30))
