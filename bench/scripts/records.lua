-- Records in a dynamic array: fill 50,000 particles, move them 20 steps.
local n = 50000
local p = {}
for i = 0, n - 1 do
  p[i] = {x = i % 1000, y = i // 1000, vx = i % 7 - 3, vy = i % 5 - 2}
end
for step = 1, 20 do
  for i = 0, n - 1 do
    local q = p[i]
    q.x = q.x + q.vx
    q.y = q.y + q.vy
  end
end
local sx, sy = 0, 0
for i = 0, n - 1 do
  sx = sx + p[i].x
  sy = sy + p[i].y
end
print(sx .. " " .. sy)
