-- Calls of object members in a tight loop: a list's add, count and item,
-- an object's tag written and read, and an object made and dropped every
-- hundredth round (methods through a metatable, as host classes are).
local List = {}
List.__index = List
function List.new() return setmetatable({n = 0}, List) end
function List:add(s) self.n = self.n + 1; self[self.n] = s; return self.n - 1 end
function List:count() return self.n end
function List:strings(i) return self[i + 1] end

local Component = {}
Component.__index = Component
function Component.new() return setmetatable({tag = 0}, Component) end
function Component:settag(v) self.tag = v end
function Component:gettag() return self.tag end

local l = List.new()
local c = Component.new()
local total, made = 0, 0
for i = 1, 100000 do
  l:add(tostring(i % 1000))
  c:settag(i % 7)
  total = total + #l:strings(i - 1) + c:gettag() + l:count() % 3
  if i % 100 == 0 then
    local m = Component.new()
    m:settag(i)
    made = made + m:gettag() % 11
  end
end
print(total .. " " .. l:count() .. " " .. l:strings(999) .. " " .. made)
