#!/usr/bin/env python3
"""Renders a terminal capture with colours (tmux capture-pane -e) into a PNG through ImageMagick:
one rectangle per cell in its background colour, the characters over it in their colour."""
import re
import subprocess
import sys

CELL_W, CELL_H, POINT = 10, 20, 16
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
BASE16 = ["#000000", "#800000", "#008000", "#808000", "#000080", "#800080", "#008080", "#c0c0c0",
          "#808080", "#ff0000", "#00ff00", "#ffff00", "#0000ff", "#ff00ff", "#00ffff", "#ffffff"]


def colour(n):
    if n < 16:
        return BASE16[n]
    if n < 232:
        n -= 16
        levels = [0, 95, 135, 175, 215, 255]
        return "#%02x%02x%02x" % (levels[n // 36], levels[(n // 6) % 6], levels[n % 6])
    v = 8 + (n - 232) * 10
    return "#%02x%02x%02x" % (v, v, v)


def cells(text):
    fg, bg, bold, underline, reverse = "#c0c0c0", "#000000", False, False, False
    rows = []
    for line in text.split("\n"):
        row = []
        for token in re.split(r"(\x1b\[[0-9;]*m)", line):
            m = re.fullmatch(r"\x1b\[([0-9;]*)m", token)
            if not m:
                for ch in token:
                    f, b = (bg, fg) if reverse else (fg, bg)
                    row.append((ch, f, b, bold, underline))
                continue
            codes = [int(c) if c else 0 for c in m.group(1).split(";")]
            i = 0
            while i < len(codes):
                c = codes[i]
                if c == 0:
                    fg, bg, bold, underline, reverse = "#c0c0c0", "#000000", False, False, False
                elif c == 1:
                    bold = True
                elif c == 4:
                    underline = True
                elif c == 7:
                    reverse = True
                elif c in (22, 24, 27):
                    bold, underline, reverse = (False if c == 22 else bold, False if c == 24 else underline,
                                                False if c == 27 else reverse)
                elif 30 <= c <= 37:
                    fg = BASE16[c - 30]
                elif 40 <= c <= 47:
                    bg = BASE16[c - 40]
                elif 90 <= c <= 97:
                    fg = BASE16[c - 90 + 8]
                elif 100 <= c <= 107:
                    bg = BASE16[c - 100 + 8]
                elif c == 39:
                    fg = "#c0c0c0"
                elif c == 49:
                    bg = "#000000"
                elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                    if c == 38:
                        fg = colour(codes[i + 2])
                    else:
                        bg = colour(codes[i + 2])
                    i += 2
                i += 1
        rows.append(row)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    rows = cells(text)
    width = max(len(r) for r in rows)
    mvg = []
    for y, row in enumerate(rows):
        for x, (ch, fg, bg, bold, underline) in enumerate(row):
            x0, y0 = x * CELL_W, y * CELL_H
            mvg.append("fill '%s' rectangle %d,%d %d,%d" % (bg, x0, y0, x0 + CELL_W - 1, y0 + CELL_H - 1))
            if ch != " ":
                esc = ch.replace("\\", "\\\\").replace("'", "\\'")
                mvg.append("fill '%s' text %d,%d '%s'" % (fg, x0, y0 + CELL_H - 5, esc))
            if underline:
                mvg.append("fill '%s' rectangle %d,%d %d,%d" % (fg, x0, y0 + CELL_H - 3, x0 + CELL_W - 1, y0 + CELL_H - 2))
    head = ["viewbox 0 0 %d %d" % (width * CELL_W, len(rows) * CELL_H),
            "font '%s'" % FONT, "font-size %d" % POINT]
    draw = sys.argv[2] + ".mvg"
    with open(draw, "w", encoding="utf-8") as f:
        f.write("\n".join(head + mvg) + "\n")
    try:
        subprocess.run(["convert", "mvg:" + draw, sys.argv[2]], check=True)
    finally:
        subprocess.run(["rm", "-f", draw], check=True)


if __name__ == "__main__":
    main()
