# Integer loop with arithmetic: a checksum kept below 2^20.
def main():
    total = 0
    for i in range(1, 1000001):
        total = (total + i * 7 + (i % 13)) % 1000003
    print(total)


main()
