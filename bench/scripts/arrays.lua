-- Dynamic array fill and sum.
local sum = 0
for round = 1, 10 do
  local a = {}
  for i = 0, 99999 do a[i + 1] = 0 end
  for i = 0, #a - 1 do a[i + 1] = i * round end
  for i = 0, #a - 1 do sum = (sum + a[i + 1]) % 1000000007 end
end
print(sum)
