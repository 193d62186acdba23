#!/usr/bin/env python3
"""Strict decoder for the PNG files Framehold writes, independent of its encoder.

Usage: png_decode.py FILE
Checks the signature, every chunk's CRC, that the chunks are exactly IHDR,
one or more IDAT and IEND, 8-bit truecolour without interlace, and the zlib
stream; undoes all five row filters. Prints "WIDTH HEIGHT CHUNKS" on the first
line (CHUNKS joined by commas, consecutive IDATs as one), then the raw RGB
bytes. Exits 1 with a reason on standard error when anything is off.
"""
import struct
import sys
import zlib


def fail(msg):
    sys.stderr.write("png_decode: %s\n" % msg)
    sys.exit(1)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("bad signature")
    pos, chunks, idat = 8, [], b""
    while pos < len(data):
        if pos + 12 > len(data):
            fail("truncated chunk")
        length, ctype = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(ctype + body) & 0xFFFFFFFF != crc:
            fail("bad CRC in " + ctype.decode("latin-1"))
        name = ctype.decode("latin-1")
        if not chunks or chunks[-1] != name or name != "IDAT":
            chunks.append(name)
        if name == "IHDR":
            width, height, depth, colour, comp, filt, interlace = struct.unpack(">IIBBBBB", body)
        elif name == "IDAT":
            idat += body
        pos += 12 + length
    if chunks != ["IHDR", "IDAT", "IEND"]:
        fail("chunks " + ",".join(chunks))
    if (depth, colour, comp, filt, interlace) != (8, 2, 0, 0, 0):
        fail("not 8-bit RGB without interlace")
    d = zlib.decompressobj()
    raw = d.decompress(idat)
    if not d.eof or d.unused_data:
        fail("zlib stream incomplete or followed by data")
    stride = width * 3
    if len(raw) != (stride + 1) * height:
        fail("image data has %d bytes, want %d" % (len(raw), (stride + 1) * height))
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if f == 0:
                pred = 0
            elif f == 1:
                pred = a
            elif f == 2:
                pred = b
            elif f == 3:
                pred = (a + b) // 2
            elif f == 4:
                pred = paeth(a, b, c)
            else:
                fail("filter type %d" % f)
            row[i] = (row[i] + pred) & 0xFF
        out += row
        prev = row
    sys.stdout.buffer.write(b"%d %d %s\n" % (width, height, ",".join(chunks).encode()))
    sys.stdout.buffer.write(out)


main()
