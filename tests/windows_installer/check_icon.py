#!/usr/bin/env python3
"""The Windows icon holds one square image for each size Windows picks from, 16 to 256 pixels,
each in 32-bit colour.

usage: check_icon.py ICON.ico
"""

import struct
import sys

EXPECTED = [16, 24, 32, 48, 64, 128, 256]


def main():
    data = open(sys.argv[1], "rb").read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        print(f"FAIL: {sys.argv[1]} is not an icon file")
        return 1
    sizes = []
    for index in range(count):
        width, height, _, _, _, bits, length, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * index)
        # A width or height of 0 means 256.
        width, height = width or 256, height or 256
        if width != height or bits != 32 or offset + length > len(data):
            print(f"FAIL: image {index} is {width}x{height} in {bits} bits, "
                  f"{length} bytes at {offset} of {len(data)}")
            return 1
        sizes.append(width)
    if sorted(sizes) != EXPECTED:
        print(f"FAIL: sizes {sorted(sizes)}, expected {EXPECTED}")
        return 1
    print(f"ok: {count} images, {len(data)} bytes")
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
