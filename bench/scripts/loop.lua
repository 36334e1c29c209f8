-- Integer loop with arithmetic: a checksum kept below 2^20.
local sum = 0
for i = 1, 1000000 do
  sum = (sum + i * 7 + (i % 13)) % 1000003
end
print(sum)
