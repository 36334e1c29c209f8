-- A million calls of a small C function: math.sin.
local sin = math.sin
local sum = 0.0
for i = 1, 1000000 do
  local x = i / 1000
  sum = sum + sin(x)
end
print(math.floor(sum * 1000 + 0.5))
