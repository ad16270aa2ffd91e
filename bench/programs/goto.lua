local i, j = 0, 0
::inner::
i = i + 1
if i < 30000 then goto inner end
i = 0
j = j + 1
if j < 10 then goto inner end
print(j)
