#!/usr/bin/env python3
"""Draws the application icon.

    draw_icons.py [FOLDER]             the five bundle files
    draw_icons.py --hicolor FOLDER     the icon theme's tree: NxN/apps/NAME.png for the desktop's
                                       sizes and scalable/apps/NAME.svg

The art: a rounded blue square, a white "Z" whose middle stroke is a steel beam, and an
orange girder under it. The raster and the SVG are drawn from the same shapes below. Pure
Python (zlib and struct only), so it runs anywhere.
"""
import math
import os
import struct
import sys
import zlib


# The shapes, in unit coordinates with y down. Later entries of STROKES are drawn on top.
CORNER = 0.2
GRADIENT = ((38, 132, 255), (10, 52, 140))  # top left, bottom right
STROKE = 0.075  # half width of the Z's strokes
STROKES = (  # (ax, ay, bx, by, half width, colour)
    (0.70, 0.30, 0.30, 0.63, STROKE * 0.95, (235, 242, 255)),
    (0.27, 0.27, 0.73, 0.27, STROKE, (255, 255, 255)),
    (0.27, 0.66, 0.73, 0.66, STROKE, (255, 255, 255)),
)
GIRDER = (0.24, 0.77, 0.76, 0.82, (255, 153, 28))  # x0, y0, x1, y1, colour


def round_rect_distance(x, y, r):
    # Signed distance to the unit square [0,1]^2 with corner radius r; negative inside.
    qx, qy = abs(x - 0.5) - (0.5 - r), abs(y - 0.5) - (0.5 - r)
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def segment_distance(px, py, ax, ay, bx, by, half):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy)) - half


def box_distance(x, y, x0, y0, x1, y1):
    qx, qy = abs(x - (x0 + x1) / 2) - (x1 - x0) / 2, abs(y - (y0 + y1) / 2) - (y1 - y0) / 2
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0)


def distances(x, y):
    yield round_rect_distance(x, y, CORNER)
    for ax, ay, bx, by, half, _ in STROKES:
        yield segment_distance(x, y, ax, ay, bx, by, half)
    yield box_distance(x, y, *GIRDER[:4])


def shade(x, y):
    """Colour (r, g, b, a) of the icon at unit coordinates, y down."""
    if round_rect_distance(x, y, CORNER) > 0:
        return (0, 0, 0, 0)
    for ax, ay, bx, by, half, colour in reversed(STROKES):
        if segment_distance(x, y, ax, ay, bx, by, half) <= 0:
            return colour + (255,)
    if box_distance(x, y, *GIRDER[:4]) <= 0:
        return GIRDER[4] + (255,)
    t = (x + y) / 2
    top, bottom = GRADIENT
    return tuple(round(top[i] * (1 - t) + bottom[i] * t) for i in range(3)) + (255,)


def render(size, samples=4):
    # A pixel whose centre lies farther than half its diagonal from every shape's edge is
    # inside or outside each shape as a whole, so its centre gives its colour; only the
    # pixels on an edge are supersampled.
    reach = math.sqrt(0.5) / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            cx, cy = (px + 0.5) / size, (py + 0.5) / size
            if all(abs(d) > reach for d in distances(cx, cy)):
                row.append(shade(cx, cy))
                continue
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


def svg(size=256):
    """The same drawing as a scalable image of the given nominal size."""
    hexc = lambda c: "#%02x%02x%02x" % c
    n = lambda v: ("%.3f" % (v * size)).rstrip("0").rstrip(".")
    top, bottom = GRADIENT
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">' % (size, size, size, size),
        '<defs><linearGradient id="back" x1="0" y1="0" x2="%s" y2="%s" gradientUnits="userSpaceOnUse">'
        '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient></defs>'
        % (n(1), n(1), hexc(top), hexc(bottom)),
        '<rect width="%s" height="%s" rx="%s" fill="url(#back)"/>' % (n(1), n(1), n(CORNER)),
    ]
    for ax, ay, bx, by, half, colour in STROKES:
        parts.append('<line x1="%s" y1="%s" x2="%s" y2="%s" stroke="%s" stroke-width="%s" stroke-linecap="round"/>'
                     % (n(ax), n(ay), n(bx), n(by), hexc(colour), n(2 * half)))
    x0, y0, x1, y1, colour = GIRDER
    parts.append('<rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>' % (n(x0), n(y0), n(x1 - x0), n(y1 - y0),
                                                                             hexc(colour)))
    parts.append("</svg>")
    return ("\n".join(parts) + "\n").encode()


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


HICOLOR_SIZES = (16, 32, 48, 64, 128, 256, 512)


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_hicolor(out, name):
    for size in HICOLOR_SIZES:
        write(os.path.join(out, "%dx%d" % (size, size), "apps", name + ".png"), png(render(size)))
    write(os.path.join(out, "scalable", "apps", name + ".svg"), svg())


def write_bundle(out):
    images = {s: render(s) for s in (16, 32, 48, 128, 256)}
    at = lambda name: os.path.join(out, name)
    write(at("32x32.png"), png(images[32]))
    write(at("128x128.png"), png(images[128]))
    write(at("128x128@2x.png"), png(images[256]))
    write(at("icon.ico"), ico([(16, bmp_entry(images[16])), (32, bmp_entry(images[32])), (48, bmp_entry(images[48])),
                               (256, png(images[256]))]))
    write(at("icon.icns"), icns([(b"ic07", png(images[128])), (b"ic08", png(images[256]))]))


def main():
    args = sys.argv[1:]
    if args[:1] == ["--hicolor"] and len(args) in (2, 3):
        write_hicolor(args[1], args[2] if len(args) == 3 else "vn.zorvatech.erp")
    elif len(args) <= 1 and not (args and args[0].startswith("-")):
        write_bundle(args[0] if args else "icons")
    else:
        sys.exit("usage: draw_icons.py [FOLDER] | draw_icons.py --hicolor FOLDER [NAME]")


if __name__ == "__main__":
    main()
