# Many small procedure and function calls with value and var parameters.
def add(a, b):
    return a + b

def bump(x, by):
    return x + by

def max3(a, b, c):
    r = a
    if b > r:
        r = b
    if c > r:
        r = c
    return r

total = 0
for i in range(1, 300001):
    total = add(total, i % 7)
    total = bump(total, 1)
    total = total - max3(i % 3, i % 5, 2)
print(total)
