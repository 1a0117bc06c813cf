#!/usr/bin/env python3
"""Draws the application icon and writes the five bundle files into the given folder.

The art: a rounded blue square, a white "Z" whose middle stroke is a steel beam, and an
orange girder under it. Pure Python (zlib and struct only), so it runs anywhere.
"""
import math
import os
import struct
import sys
import zlib


def inside_round_rect(x, y, r):
    # Unit square [0,1]^2 with corner radius r.
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def near_segment(px, py, ax, ay, bx, by, half):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    qx, qy = ax + t * dx, ay + t * dy
    return (px - qx) ** 2 + (py - qy) ** 2 <= half * half


def shade(x, y):
    """Colour (r, g, b, a) of the icon at unit coordinates, y down."""
    if not inside_round_rect(x, y, 0.2):
        return (0, 0, 0, 0)
    t = (x + y) / 2
    top, bottom = (38, 132, 255), (10, 52, 140)
    base = tuple(round(top[i] * (1 - t) + bottom[i] * t) for i in range(3))
    w = 0.075
    if near_segment(x, y, 0.27, 0.27, 0.73, 0.27, w) or near_segment(x, y, 0.27, 0.66, 0.73, 0.66, w):
        return (255, 255, 255, 255)
    if near_segment(x, y, 0.70, 0.30, 0.30, 0.63, w * 0.95):
        return (235, 242, 255, 255)
    if 0.24 <= x <= 0.76 and 0.77 <= y <= 0.82:
        return (255, 153, 28, 255)
    return base + (255,)


def render(size, samples=4):
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    r, g, b, a = shade((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(acc[i] / acc[3]) for i in range(3)) + (round(alpha),))
        rows.append(row)
    return rows


def png(rows):
    size_y, size_x = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size_x, size_y, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp_entry(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + xor + bytes(mask)


def ico(images):
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries.append(struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset))
        blobs.append(data)
        offset += len(data)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


def icns(pngs):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in pngs)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "icons"
    os.makedirs(out, exist_ok=True)
    images = {s: render(s) for s in (16, 32, 48, 128, 256)}
    write = lambda name, data: open(os.path.join(out, name), "wb").write(data)
    write("32x32.png", png(images[32]))
    write("128x128.png", png(images[128]))
    write("128x128@2x.png", png(images[256]))
    write("icon.ico", ico([(16, bmp_entry(images[16])), (32, bmp_entry(images[32])), (48, bmp_entry(images[48])),
                           (256, png(images[256]))]))
    write("icon.icns", icns([(b"ic07", png(images[128])), (b"ic08", png(images[256]))]))


if __name__ == "__main__":
    main()
