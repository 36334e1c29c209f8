-- A string built by 200,000 appends, then read character by character.
-- (Lua's strings are immutable: the idiomatic builder is a table and concat.)
local parts = {}
for i = 1, 200000 do parts[#parts + 1] = tostring(i) end
local s = table.concat(parts)
local sum = 0
for i = 1, #s do sum = sum + s:byte(i) end
print(#s .. " " .. sum)
