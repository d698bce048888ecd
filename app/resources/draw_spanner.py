#!/usr/bin/env python3
"""Draws the application icon, an open-ended spanner, and writes it as tornavel.xpm.

The spanner lies diagonally: its jaw at the upper left, its handle towards the lower
right. Blue-grey steel, lavender where the light falls, a darker rim; 28 x 28 pixels, the
background left transparent. Run it from anywhere; it writes beside itself.
"""

import math
import pathlib

SIZE = 28
SAMPLES = 4  # per pixel and axis, for the coverage of the outline

# Along the axis from the centre of the head towards the lower right.
HEAD = (8.0, 8.0)
HEAD_RADIUS = 7.2
JAW_HALF_WIDTH = 2.3
JAW_DEPTH = 1.2  # how far past the head's centre the jaw reaches
HANDLE_HALF_WIDTH = 2.4
HANDLE_END = 24.0  # distance of the handle's rounded end from the head's centre

PALETTE = {
    " ": None,        # transparent
    "r": "#2E3448",   # rim
    "d": "#56607E",   # shaded steel
    "s": "#7A88A8",   # blue-grey steel
    "l": "#A9A4D8",   # lavender
    "h": "#D2CCF2",   # light lavender
}


def axis_coordinates(x, y):
    """(along, across) the spanner's axis, measured from the head's centre."""
    dx, dy = x - HEAD[0], y - HEAD[1]
    along = (dx + dy) / math.sqrt(2.0)
    across = (dx - dy) / math.sqrt(2.0)  # positive towards the upper right
    return along, across


def inside(x, y):
    along, across = axis_coordinates(x, y)
    in_head = math.hypot(along, across) <= HEAD_RADIUS
    in_jaw = along <= JAW_DEPTH and abs(across) <= JAW_HALF_WIDTH
    in_jaw_round = math.hypot(along - JAW_DEPTH, across) <= JAW_HALF_WIDTH
    in_handle = 0.0 <= along <= HANDLE_END and abs(across) <= HANDLE_HALF_WIDTH
    in_handle_end = math.hypot(along - HANDLE_END, across) <= HANDLE_HALF_WIDTH
    return (in_head and not (in_jaw or in_jaw_round)) or in_handle or in_handle_end


def coverage(px, py):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if inside(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def shade(px, py, cover):
    if cover < 0.45:
        return " "
    if cover < 0.9:
        return "r"
    # The light comes from the upper right: the side of the steel that faces it is lavender.
    neighbours = [coverage(px + dx, py + dy) for dx, dy in ((1, 0), (0, -1), (-1, 0), (0, 1))]
    right, up, left, down = neighbours
    if right < 0.45 or up < 0.45:
        return "h" if right < 0.45 and up < 0.45 else "l"
    if left < 0.45 or down < 0.45:
        return "d"
    _, across = axis_coordinates(px + 0.5, py + 0.5)
    return "l" if across > 0.8 else "s"


def main():
    rows = []
    for py in range(SIZE):
        rows.append("".join(shade(px, py, coverage(px, py)) for px in range(SIZE)))
    colours = [f'"{key} c {value if value else "None"}",' for key, value in PALETTE.items()]
    lines = [
        "/* XPM */",
        "/* The application icon: an open-ended spanner. Made by draw_spanner.py. */",
        "static const char* tornavel_xpm[] = {",
        f'"{SIZE} {SIZE} {len(PALETTE)} 1",',
        *colours,
        *[f'"{row}"' + ("," if index + 1 < SIZE else "") for index, row in enumerate(rows)],
        "};",
    ]
    target = pathlib.Path(__file__).resolve().parent / "tornavel.xpm"
    target.write_text("\n".join(lines) + "\n", encoding="ascii")


if __name__ == "__main__":
    main()
