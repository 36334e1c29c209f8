-- A line of 100,000 records built piece by piece.
-- (Lua's .. on a growing string is quadratic: the idiomatic builder is a table and concat.)
local parts = {}
for i = 1, 100000 do
  parts[#parts + 1] = "," .. tostring(i)
  parts[#parts + 1] = ":" .. tostring(i % 7) .. ";"
end
local s = table.concat(parts)
print(#s .. " " .. s:sub(#s - 15))
