#!/usr/bin/env python3
"""Converts one of the program's XPM pictures into the Windows resource it becomes.

  xpm_to_windows.py ico INPUT.xpm OUTPUT.ico   one image at 24 bits per pixel with a
                                               transparency mask ("None" is transparent)
  xpm_to_windows.py bmp INPUT.xpm OUTPUT.bmp   a 24-bit bitmap; its colours as they are, the
                                               window treats the bottom-left one as transparent

Only the standard library is used, so the build needs nothing but Python 3.
"""

import re
import struct
import sys


def read_xpm(path):
    """(width, height, rows of (r, g, b) or None) from an XPM file."""
    with open(path, encoding="ascii") as source:
        strings = re.findall(r'"((?:[^"\\]|\\.)*)"', source.read())
    width, height, colours, per_pixel = (int(v) for v in strings[0].split()[:4])
    palette = {}
    for line in strings[1:1 + colours]:
        key, rest = line[:per_pixel], line[per_pixel:].split()
        value = rest[rest.index("c") + 1]
        if value.lower() == "none":
            palette[key] = None
        elif re.fullmatch(r"#[0-9A-Fa-f]{6}", value):
            palette[key] = tuple(int(value[i:i + 2], 16) for i in (1, 3, 5))
        else:
            raise SystemExit(f"{path}: colour {value!r} is not #RRGGBB or None")
    rows = []
    for line in strings[1 + colours:1 + colours + height]:
        rows.append([palette[line[i:i + per_pixel]] for i in range(0, width * per_pixel, per_pixel)])
    if len(rows) != height or any(len(row) != width for row in rows):
        raise SystemExit(f"{path}: the pixel rows do not match {width} x {height}")
    return width, height, rows


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def colour_rows(rows):
    """The XOR image, bottom row first, blue-green-red, rows padded to four bytes."""
    out = b""
    for row in reversed(rows):
        # Transparent pixels are black, so the mask alone decides what shows there.
        out += padded(b"".join(bytes((b, g, r)) for (r, g, b) in (px or (0, 0, 0) for px in row)))
    return out


def mask_rows(rows):
    """The AND mask, one bit per pixel, set where the picture is transparent."""
    out = b""
    for row in reversed(rows):
        bits = bytearray((len(row) + 7) // 8)
        for x, px in enumerate(row):
            if px is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += padded(bytes(bits))
    return out


def info_header(width, height, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, image_size, 0, 0, 0, 0)


def write_ico(width, height, rows, path):
    pixels = colour_rows(rows) + mask_rows(rows)
    # In an icon the header's height counts the colour image and the mask together.
    image = info_header(width, height * 2, len(pixels)) + pixels
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 24, len(image),
                        len(directory) + 16)
    with open(path, "wb") as out:
        out.write(directory + entry + image)


def write_bmp(width, height, rows, path):
    if any(px is None for row in rows for px in row):
        raise SystemExit("a bitmap has no transparent pixels; its bottom-left colour is the "
                         "transparent one")
    pixels = colour_rows(rows)
    header = info_header(width, height, len(pixels))
    offset = 14 + len(header)
    with open(path, "wb") as out:
        out.write(struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset))
        out.write(header + pixels)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("ico", "bmp"):
        raise SystemExit(__doc__)
    kind, source, target = sys.argv[1:]
    width, height, rows = read_xpm(source)
    (write_ico if kind == "ico" else write_bmp)(width, height, rows, target)


if __name__ == "__main__":
    main()
