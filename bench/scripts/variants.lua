-- A dynamically typed value changing type inside a loop: integers, reals and strings.
local total, count, r = 0, 0, 0.0
local v
for i = 1, 300000 do
  v = i % 1000
  local n = v
  total = total + n
  if i % 3 == 0 then
    v = 0.5
    r = r + v
  end
  if i % 100 == 0 then
    v = "xy"
    count = count + #v
  end
end
print(total .. " " .. math.floor(r) .. " " .. count)
