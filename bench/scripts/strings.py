# Concatenation and string routines.
def main():
    total = 0
    for i in range(1, 150001):
        w = "item" + str(i)
        s = w.upper() + "-" + w[1:4]
        total = total + len(s) + s.find("-") + 1
    s = ""
    for i in range(1, 40001):
        s = s + chr(65 + i % 26)
    print(str(total) + " " + str(len(s)) + " " + s[39990:40000])


main()
