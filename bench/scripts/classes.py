# Calls of object members in a tight loop: a list's add, count and item, an
# object's tag written and read (a property), and an object made and dropped
# every hundredth round.
class StringList:
    __slots__ = ("items",)

    def __init__(self):
        self.items = []

    def add(self, s):
        self.items.append(s)
        return len(self.items) - 1

    @property
    def count(self):
        return len(self.items)

    def strings(self, i):
        return self.items[i]


class Component:
    __slots__ = ("_tag",)

    def __init__(self):
        self._tag = 0

    @property
    def tag(self):
        return self._tag

    @tag.setter
    def tag(self, v):
        self._tag = v


l = StringList()
c = Component()
total = made = 0
for i in range(1, 100001):
    l.add(str(i % 1000))
    c.tag = i % 7
    total = total + len(l.strings(i - 1)) + c.tag + l.count % 3
    if i % 100 == 0:
        m = Component()
        m.tag = i
        made = made + m.tag % 11
print(total, l.count, l.strings(999), made)
