# Sieve of Eratosthenes: the primes below 500,000.
def main():
    n, root = 500000, 707
    composite = [False] * n
    count = 0
    i = 2
    while i < n:
        if not composite[i]:
            count += 1
            if i <= root:
                j = i * i
                while j < n:
                    composite[j] = True
                    j += i
        i += 1
    print(count)


main()
