# Process start and one line of output.
print("hello")
