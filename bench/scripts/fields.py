# Field updates of one record variable in a tight loop.
class Account:
    __slots__ = ("balance", "deposits", "withdrawals", "largest")

a = Account()
a.balance = a.deposits = a.withdrawals = a.largest = 0
for i in range(1, 500001):
    amount = i % 97
    if i % 4 == 0:
        a.balance = a.balance - amount
        a.withdrawals = a.withdrawals + 1
    else:
        a.balance = a.balance + amount
        a.deposits = a.deposits + 1
    if amount > a.largest:
        a.largest = amount
print(a.balance, a.deposits, a.withdrawals, a.largest)
