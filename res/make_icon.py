#!/usr/bin/env python3
"""Draws kestrove.ico: a gold key on a blue rounded square, 16x16 and 32x32,
256 colours each. Run it from any folder; it writes beside itself."""

import os
import struct

BACKGROUND, KEY, EDGE, TRANSPARENT = 1, 2, 3, 0
PALETTE = {0: (0, 0, 0), BACKGROUND: (0x1F, 0x4E, 0x9A), KEY: (0xF2, 0xC1, 0x2E), EDGE: (0x0E, 0x2A, 0x5C)}


def shape(x, y):
    """Colour at a point of the icon, in units of a 16-pixel grid (0..16, y
    downwards). The key lies level and its parts sit on whole units, so the
    16 px picture has no half pixels and the 32 px one is the same drawing."""
    # Rounded square with a dark edge.
    r = 2.9
    cx, cy = min(max(x, r), 16 - r), min(max(y, r), 16 - r)
    d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
    if d > r:
        return TRANSPARENT
    edge = d > r - 1
    # Key: a ring with a clear hole at the left, a two-unit shaft to the
    # right, and two teeth below its end with a gap between them.
    ring = ((x - 5) ** 2 + (y - 8) ** 2) ** 0.5
    if 1.25 < ring < 3.05:
        return KEY
    if 7 <= x < 14 and 7 <= y < 9:
        return KEY
    if (9 <= x < 11 and 9 <= y < 11) or (12 <= x < 14 and 9 <= y < 12):
        return KEY
    return EDGE if edge else BACKGROUND


def image(size):
    samples = 5     # odd: a pixel between two colours is never a tie
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            votes = {}
            for sy in range(samples):
                for sx in range(samples):
                    c = shape((px + (sx + 0.5) / samples) * 16 / size, (py + (sy + 0.5) / samples) * 16 / size)
                    votes[c] = votes.get(c, 0) + 1
            row.append(max(votes, key=votes.get))
        rows.append(row)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    palette = b"".join(struct.pack("BBBB", *PALETTE.get(i, (0, 0, 0))[::-1], 0) for i in range(256))
    pixels = b"".join(bytes(r) + b"\0" * (-size % 4) for r in reversed(rows))
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = b""
    for r in reversed(rows):
        bits = 0
        for i, c in enumerate(r):
            if c == TRANSPARENT:
                bits |= 1 << (mask_row_bytes * 8 - 1 - i)
        mask += bits.to_bytes(mask_row_bytes, "big")
    return header + palette + pixels + mask


def main():
    images = [image(16), image(32)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((16, 32), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "kestrove.ico"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
