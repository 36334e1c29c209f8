# Bubble sort of 2,000 pseudo-random integers.
def main():
    n = 2000
    a = [0] * n
    seed = 12345
    for i in range(n):
        seed = (seed * 1103 + 12345) % 65536
        a[i] = seed
    for i in range(n - 1, 0, -1):
        swapped = False
        for j in range(i):
            if a[j] > a[j + 1]:
                a[j], a[j + 1] = a[j + 1], a[j]
                swapped = True
        if not swapped:
            break
    check = 0
    for i in range(n):
        check = (check * 31 + a[i]) % 1000003
    print(f"{a[0]} {a[n - 1]} {check}")


main()
