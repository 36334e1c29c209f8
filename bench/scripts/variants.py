# A dynamically typed value changing type inside a loop: integers, reals and strings.
total, count, r = 0, 0, 0.0
for i in range(1, 300001):
    v = i % 1000
    n = v
    total = total + n
    if i % 3 == 0:
        v = 0.5
        r = r + v
    if i % 100 == 0:
        v = "xy"
        count = count + len(v)
print(total, int(r), count)
