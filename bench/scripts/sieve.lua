-- Sieve of Eratosthenes: the primes below 500,000.
local N, ROOT = 500000, 707
local composite = {}
for i = 0, N - 1 do composite[i] = false end
local count = 0
local i = 2
while i < N do
  if not composite[i] then
    count = count + 1
    if i <= ROOT then
      local j = i * i
      while j < N do
        composite[j] = true
        j = j + i
      end
    end
  end
  i = i + 1
end
print(count)
