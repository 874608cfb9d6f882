#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz corpus (small pictures, stores and modules texts).

The real files of the corpus (the bundled issue's pictures, store excerpt, module and its text)
are copied in by hand; this script makes the small cases beside them. Run from tests/fuzz.
"""
import os
import struct


def lzw(pixels, bits):
    """GIF LZW with a clear code first, codes packed least significant bit first."""
    clear, end = 1 << bits, (1 << bits) + 1
    size, table, out, acc, held = bits + 1, {}, bytearray(), 0, 0

    def put(code):
        nonlocal acc, held
        acc |= code << held
        held += size
        while held >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            held -= 8

    def reset():
        nonlocal size, table
        table = {(i,): i for i in range(clear)}
        size = bits + 1

    reset()
    put(clear)
    current = (pixels[0],)
    for p in pixels[1:]:
        grown = current + (p,)
        if grown in table:
            current = grown
            continue
        put(table[current])
        nxt = len(table) + 2
        if nxt < 4096:
            table[grown] = nxt
            if nxt == (1 << size) and size < 12:
                size += 1
        else:
            put(clear)
            reset()
        current = (p,)
    put(table[current])
    put(end)
    if held:
        out.append(acc & 0xFF)
    blocks = bytearray()
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return blocks + b"\0"


def gif(width, height, bits, pixels, signature=b"GIF87a", global_map=True, local_map=False,
        extension=b"", left=0, top=0, interlaced=False, trailer=True):
    flags = (0x80 if global_map else 0) | ((bits - 1) << 4) | (bits - 1)
    data = signature + struct.pack("<HHBBB", width, height, flags, 0, 0)
    colours = bytes((i * 37 + c * 91) & 0xFF for i in range(1 << bits) for c in range(3))
    if global_map:
        data += colours
    data += extension
    image_flags = (0x80 if local_map else 0) | (0x40 if interlaced else 0) | (bits - 1)
    data += b"," + struct.pack("<HHHHB", left, top, width, height, image_flags)
    if local_map:
        data += colours[::-1]
    data += bytes([max(bits, 2)]) + lzw(pixels, bits)
    return data + (b";" if trailer else b"")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    d = "corpus/gif_loader/"
    stripes = [(x // 8) % 16 for x in range(320 * 4)]
    write(d + "stripes-4bit.gif", gif(320, 4, 4, stripes))
    write(d + "ramp-8bit.gif", gif(320, 2, 8, [x % 256 for x in range(640)]))
    write(d + "two-colour.gif", gif(320, 2, 2, [x & 1 for x in range(640)]))
    write(d + "no-global-map.gif", gif(320, 1, 4, [x % 16 for x in range(320)], global_map=False))
    write(d + "local-map-top-100.gif",
          gif(320, 1, 3, [x % 8 for x in range(320)], local_map=True, top=100))
    comment = b"!\xFE\x05a,b;c\0"  # an extension whose bytes hold both introducers
    write(d + "extension.gif", gif(16, 16, 4, [(x * 3) % 16 for x in range(256)], extension=comment))
    write(d + "interlaced-narrow.gif", gif(40, 8, 4, [x % 16 for x in range(320)], interlaced=True))
    write(d + "gif89a.gif", gif(8, 8, 2, [0] * 64, signature=b"GIF89a"))
    write(d + "no-trailer.gif", gif(320, 1, 4, [5] * 320, trailer=False))

    d = "corpus/article_store/"
    block = (b"vx1a_one\r\nDer Titel\r\nDie Zeile unten\r\n7Hello\r\n1" + b"x" * 60 +
             b"\r\n3\x81berall \x84 \x94\r\n!\r\n")
    write(d + "one-article", b"vx1a_one\n" + block)
    write(d + "second-article", b"vx1b_two\n" + block + block.replace(b"vx1a_one", b"vx1b_two"))
    write(d + "missing-key", b"vx1e_xxx\n" + block)
    write(d + "colour-error", b"vx1a_one\nvx1a_one\r\nT\r\nC\r\n1a\r\n2b\r\nXc\r\n!\r\n")
    write(d + "no-terminator", b"vx1a_one\nvx1a_one\r\nT\r\nC\r\n1a\r\n2b")
    write(d + "lone-cr-and-eof-byte", b"vx1a_one\nvx1a_one\rT\rC\r5lone\r!\r\x1avx1b_two\r\n")
    write(d + "empty-article", b"vx1a_one\nvx1a_one\r\nT\r\nC\r\n!\r\n")


if __name__ == "__main__":
    main()
