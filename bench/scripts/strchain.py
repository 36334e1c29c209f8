# A line of 100,000 records built piece by piece.
# (The idiomatic builder: a list and join; += on a str is quadratic here.)
parts = []
for i in range(1, 100001):
    parts.append("," + str(i))
    parts.append(":" + str(i % 7) + ";")
s = "".join(parts)
print(len(s), s[-16:])
