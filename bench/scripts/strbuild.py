# A string built by 200,000 appends, then read character by character.
s = ""
for i in range(1, 200001):
    s += str(i)
total = 0
for c in s:
    total += ord(c)
print(len(s), total)
