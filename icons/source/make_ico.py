#!/usr/bin/python3
"""Packs PNG images into one Windows .ico file, each entry stored PNG-compressed.

Usage: make_ico.py OUTPUT.ico IMAGE.png...

Every image must be a square 8-bit RGBA, non-interlaced PNG of 1 to 256 pixels; the
entries keep the order given. Windows reads a 256-pixel entry from a directory width
and height of 0, since the byte cannot hold 256.
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
COLOUR_TYPE_RGBA = 6


def read_png_header(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError(f"{path}: not a PNG file")
    length, chunk_type = struct.unpack(">I4s", data[8:16])
    if chunk_type != b"IHDR" or length != 13:
        raise ValueError(f"{path}: first chunk is not IHDR")
    width, height, depth, colour, _compression, _filter, interlace = struct.unpack(
        ">IIBBBBB", data[16:29])
    if depth != 8 or colour != COLOUR_TYPE_RGBA:
        raise ValueError(f"{path}: need 8-bit RGBA, got depth {depth} colour type {colour}")
    if interlace != 0:
        raise ValueError(f"{path}: interlaced PNG")
    if width != height or not 1 <= width <= 256:
        raise ValueError(f"{path}: need a square image of 1 to 256 pixels, got {width}x{height}")
    return width, data


def build_ico(paths):
    images = [read_png_header(p) for p in paths]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory = b""
    for size, data in images:
        stored = 0 if size == 256 else size
        # width, height, colour count, reserved, planes, bits per pixel, size, offset
        directory += struct.pack("<BBBBHHII", stored, stored, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + directory + b"".join(data for _, data in images)


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        ico = build_ico(argv[2:])
    except (OSError, ValueError) as e:
        print(f"make_ico: {e}", file=sys.stderr)
        return 1
    with open(argv[1], "wb") as f:
        f.write(ico)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
