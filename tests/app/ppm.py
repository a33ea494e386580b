"""Screen pictures of the real-window tests, as 8-bit binary PPM files (ImageMagick's
`import -window root -depth 8 ppm:FILE`).

    python3 ppm.py dark FILE X0 Y0 X1 Y1   prints how many dark pixels the rectangle holds
"""
import sys


def load(path):
    """Width, height and the RGB bytes of a picture."""
    data = open(path, 'rb').read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def dark_count(path, x0, y0, x1, y1):
    """Pixels of text and lines: all three channels together below 200."""
    width, _, pixels = load(path)
    return sum(1 for y in range(y0, y1) for x in range(x0, x1)
               if sum(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) < 200)


if __name__ == '__main__' and len(sys.argv) == 7 and sys.argv[1] == 'dark':
    print(dark_count(sys.argv[2], *map(int, sys.argv[3:7])))
