#!/usr/bin/env python3
"""The installer's wizard picture (164 x 314, 24-bit BMP) made from the application icon:
the icon (an 8-bit RGBA PNG, at most 164 pixels wide) near the top of a light band of its
own colour fading to white.

    wizard_picture.py icon.png picture.bmp
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 164, 314


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, header, compressed = 8, None, b""
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError("no image header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise ValueError("only 8-bit RGBA, non-interlaced")
    raw = zlib.decompress(compressed)
    stride = width * 4
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
            elif kind != 0:
                raise ValueError(f"unknown row filter {kind}")
        rows.append(line)
        previous = line
    return width, height, rows


def main(source, target):
    width, height, rows = read_png(source)
    if width > WIDTH or height > HEIGHT:
        raise ValueError(f"icon {width} x {height} is larger than the picture")
    # The icon's own colour: the mean of its opaque pixels, lightened for the band.
    total, count = [0, 0, 0], 0
    for row in rows:
        for x in range(width):
            if row[4 * x + 3] > 200:
                for c in range(3):
                    total[c] += row[4 * x + c]
                count += 1
    mean = [t // count for t in total] if count else [255, 255, 255]
    tint = [255 - (255 - c) // 4 for c in mean]
    left, top = (WIDTH - width) // 2, 48
    picture = []
    for y in range(HEIGHT):
        fade = min(1.0, y / (HEIGHT * 0.8))
        background = [round(tint[c] + (255 - tint[c]) * fade) for c in range(3)]
        line = [list(background) for _ in range(WIDTH)]
        if top <= y < top + height:
            row = rows[y - top]
            for x in range(width):
                alpha = row[4 * x + 3]
                for c in range(3):
                    line[left + x][c] = (row[4 * x + c] * alpha + background[c] * (255 - alpha) + 127) // 255
        picture.append(line)
    # Bottom-up rows of blue, green, red, each padded to four bytes.
    padding = (-WIDTH * 3) % 4
    pixels = b"".join(bytes(v for px in line for v in (px[2], px[1], px[0])) + b"\0" * padding
                      for line in reversed(picture))
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(target, "wb") as out:
        out.write(head + info + pixels)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        main(sys.argv[1], sys.argv[2])
    except (OSError, ValueError, zlib.error) as error:
        sys.exit(f"wizard_picture.py: {sys.argv[1]}: {error}")
