# Records in a dynamic array: fill 50,000 particles, move them 20 steps.
class Particle:
    __slots__ = ("x", "y", "vx", "vy")

    def __init__(self, x, y, vx, vy):
        self.x, self.y, self.vx, self.vy = x, y, vx, vy


def main():
    n = 50000
    p = [Particle(i % 1000, i // 1000, i % 7 - 3, i % 5 - 2) for i in range(n)]
    for _ in range(20):
        for q in p:
            q.x += q.vx
            q.y += q.vy
    print(f"{sum(q.x for q in p)} {sum(q.y for q in p)}")


main()
