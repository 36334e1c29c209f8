# A string built by 200,000 appends, then read character by character.
# (The idiomatic builder: a list and join; += on a str is quadratic here.)
parts = []
for i in range(1, 200001):
    parts.append(str(i))
s = "".join(parts)
total = 0
for c in s:
    total += ord(c)
print(len(s), total)
