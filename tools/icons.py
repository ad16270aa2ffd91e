#!/usr/bin/env python3
"""Writes the page's app icons, icon-192.png and icon-512.png, into the folder
given: the device drawn small, its screen saying OK above the X pad's cross
and the A and B buttons. script/build-web runs it; only the standard library
is needed."""
import struct
import sys
import zlib

BACKGROUND = (0x30, 0x34, 0x3A)
FRAME = (0xA0, 0xA0, 0xA0)   # the gray round the screen, as the page draws it
SCREEN = (0xFF, 0xFF, 0xFF)
INK = (0x00, 0x00, 0x00)
BUTTON = (0x6A, 0xB0, 0xFF)  # the colour of a held button on the page

# "OK" in a font of 5 by 7 cells.
LETTERS = [
    ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
]


def draw(size):
    """The icon of [size] by [size] pixels as rows of RGB tuples. Everything is
    laid out on a grid of 64 units, scaled to the size."""
    unit = size / 64
    pixels = [[BACKGROUND] * size for _ in range(size)]

    def box(left, top, right, bottom, colour):
        for y in range(round(top * unit), round(bottom * unit)):
            for x in range(round(left * unit), round(right * unit)):
                pixels[y][x] = colour

    def disc(cx, cy, radius, colour):
        for y in range(round((cy - radius) * unit), round((cy + radius) * unit)):
            for x in range(round((cx - radius) * unit), round((cx + radius) * unit)):
                if ((x + 0.5) / unit - cx) ** 2 + ((y + 0.5) / unit - cy) ** 2 <= radius ** 2:
                    pixels[y][x] = colour

    box(6, 6, 58, 38, FRAME)
    box(9, 9, 55, 35, SCREEN)
    for index, letter in enumerate(LETTERS):
        for row, bits in enumerate(letter):
            for column, bit in enumerate(bits):
                if bit == "1":
                    left = 15.5 + index * 18 + column * 3
                    box(left, 11.5 + row * 3, left + 3, 14.5 + row * 3, INK)
    # The X pad's cross and the B and A buttons.
    box(10, 47, 26, 53, FRAME)
    box(15, 42, 21, 58, FRAME)
    disc(41, 52, 5, FRAME)
    disc(52, 46, 5, BUTTON)
    return pixels


def png(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + \
        chunk(b"IEND", b"")


def main():
    folder = sys.argv[1]
    for size in (192, 512):
        with open(f"{folder}/icon-{size}.png", "wb") as out:
            out.write(png(draw(size)))


if __name__ == "__main__":
    main()
