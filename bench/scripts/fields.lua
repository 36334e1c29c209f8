-- Field updates of one record variable in a tight loop.
local a = {balance = 0, deposits = 0, withdrawals = 0, largest = 0}
for i = 1, 500000 do
  local amount = i % 97
  if i % 4 == 0 then
    a.balance = a.balance - amount
    a.withdrawals = a.withdrawals + 1
  else
    a.balance = a.balance + amount
    a.deposits = a.deposits + 1
  end
  if amount > a.largest then a.largest = amount end
end
print(a.balance .. " " .. a.deposits .. " " .. a.withdrawals .. " " .. a.largest)
