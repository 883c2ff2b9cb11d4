"""Copies a file and inverts one byte in its middle: a signed program changed after signing."""
import sys

source, target = sys.argv[1], sys.argv[2]
with open(source, "rb") as f:
    data = bytearray(f.read())
data[len(data) // 2] ^= 0xFF
with open(target, "wb") as f:
    f.write(data)
