# Dynamic array fill and sum.
def main():
    total = 0
    for rnd in range(1, 11):
        a = [0] * 100000
        for i in range(len(a)):
            a[i] = i * rnd
        for i in range(len(a)):
            total = (total + a[i]) % 1000000007
    print(total)


main()
