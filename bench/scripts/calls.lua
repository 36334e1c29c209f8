-- Many small procedure and function calls with value and var parameters.
local function add(a, b) return a + b end
local function bump(x, by) return x + by end
local function max3(a, b, c)
  local r = a
  if b > r then r = b end
  if c > r then r = c end
  return r
end
local total = 0
for i = 1, 300000 do
  total = add(total, i % 7)
  total = bump(total, 1)
  total = total - max3(i % 3, i % 5, 2)
end
print(total)
