-- Concatenation and string routines.
local total = 0
for i = 1, 150000 do
  local w = "item" .. tostring(i)
  local s = string.upper(w) .. "-" .. string.sub(w, 2, 4)
  total = total + #s + string.find(s, "-", 1, true)
end
local s = ""
for i = 1, 40000 do
  s = s .. string.char(65 + i % 26)
end
print(tostring(total) .. " " .. tostring(#s) .. " " .. string.sub(s, 39991, 40000))
