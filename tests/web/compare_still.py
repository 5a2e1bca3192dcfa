#!/usr/bin/env python3
"""How far the browser's picture of a moment is from capture's.

    compare_still.py [--size WxH] BROWSER.rgba CAPTURE.png [LIMIT]

BROWSER.rgba is the page's still (640x480 RGBA unless --size says another, bottom row first);
CAPTURE.png is `capture --still` (with --size, `capture --still --size WxH`) of the same moment.
Both are averaged over blocks of an 80x60 grid (8x8 pixels at 640x480), and the measure is the
mean absolute difference of the blocks' colours, on the 0-255 scale, whatever the size. Blocks forgive a
pixel's difference in rasterisation or a line's edge; a layer missing, a wrong blend or a wrong
projection moves whole regions and shows. Prints the measure; exit 1 when it exceeds LIMIT.
"""
import subprocess
import sys

WIDTH, HEIGHT, BLOCK = 640, 480, 8
if len(sys.argv) > 2 and sys.argv[1] == "--size":
    WIDTH, HEIGHT = (int(v) for v in sys.argv[2].split("x"))
    BLOCK = WIDTH // 80
    del sys.argv[1:3]


def blocks(rgb):
    bw, bh = WIDTH // BLOCK, HEIGHT // BLOCK
    sums = [0] * (bw * bh * 3)
    for y in range(HEIGHT):
        row = rgb[y * WIDTH * 3:(y + 1) * WIDTH * 3]
        base = (y // BLOCK) * bw * 3
        for x in range(WIDTH):
            b = base + (x // BLOCK) * 3
            sums[b] += row[x * 3]
            sums[b + 1] += row[x * 3 + 1]
            sums[b + 2] += row[x * 3 + 2]
    return [s / (BLOCK * BLOCK) for s in sums]


def browser_rgb(path):
    data = open(path, "rb").read()
    if len(data) != WIDTH * HEIGHT * 4:
        raise SystemExit("compare_still: %s is not a %dx%d RGBA picture" % (path, WIDTH, HEIGHT))
    rows = []
    for y in range(HEIGHT - 1, -1, -1):  # bottom row first -> top row first
        line = data[y * WIDTH * 4:(y + 1) * WIDTH * 4]
        rgb = bytearray(WIDTH * 3)
        rgb[0::3] = line[0::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[2::4]
        rows.append(bytes(rgb))
    return b"".join(rows)


def png_rgb(path):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt",
                           "rgb24", "-"], check=True, capture_output=True).stdout


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    a = blocks(browser_rgb(sys.argv[1]))
    b = blocks(png_rgb(sys.argv[2]))
    difference = sum(abs(x - y) for x, y in zip(a, b)) / len(a)
    print("%.2f" % difference)
    if len(sys.argv) > 3 and difference > float(sys.argv[3]):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
