#!/usr/bin/env python3
"""Draws the packaging icons (the brand's rounded square) into config/icons."""
import struct
import zlib
from pathlib import Path

FROM, TO = (0x26, 0x63, 0x97), (0x4F, 0xA3, 0xC7)


def draw(size):
    """RGBA rows of a rounded square with a diagonal gradient, 4x4 supersampled edges."""
    lo, hi, radius = size * 2 / 32, size * 30 / 32, size * 7 / 32
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            hits = 0
            for sy in range(4):
                for sx in range(4):
                    px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
                    cx = min(max(px, lo + radius), hi - radius)
                    cy = min(max(py, lo + radius), hi - radius)
                    inside = lo <= px <= hi and lo <= py <= hi
                    if inside and (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2:
                        hits += 1
            t = ((x - lo) + (y - lo)) / (2 * (hi - lo))
            t = min(max(t, 0.0), 1.0)
            rgb = [round(a + (b - a) * t) for a, b in zip(FROM, TO)]
            row += bytes(rgb + [round(255 * hits / 16)])
        rows.append(bytes(row))
    return rows


def png(size):
    raw = b"".join(b"\x00" + r for r in draw(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    folder = Path(__file__).resolve().parent.parent / "config" / "icons"
    folder.mkdir(parents=True, exist_ok=True)
    p32, p128, p256 = png(32), png(128), png(256)
    (folder / "32x32.png").write_bytes(p32)
    (folder / "128x128.png").write_bytes(p128)
    (folder / "128x128@2x.png").write_bytes(p256)
    (folder / "icon.ico").write_bytes(ico([(16, png(16)), (32, p32), (48, png(48)), (256, p256)]))
    (folder / "icon.icns").write_bytes(icns([(b"icp5", p32), (b"ic07", p128), (b"ic08", p256)]))


if __name__ == "__main__":
    main()
