#!/usr/bin/env python3
"""Writes the small icon fixtures of the tests (and seeds of the icon fuzzer):
tiny.ico (a 16 x 16 8-bit and a 32 x 32 24-bit image), tiny_ne.exe (a 16-bit Windows program
with a 4-bit icon) and tiny_pe.exe (a 32-bit Windows program with a 32-bit icon with alpha).
Every 32 x 32 image shows the same picture: red top-left, green top-right, blue bottom half,
the last column transparent."""
import struct, sys, os

RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)

def colour(x, y, side):
    if y < side // 2:
        return RED if x < side // 2 else GREEN
    return BLUE

def transparent(x, y, side):
    return x == side - 1

def dib(side, bpp):
    palette = [RED, GREEN, BLUE, (0, 0, 0)]
    head = struct.pack('<IiiHHIIiiII', 40, side, side * 2, 1, bpp, 0, 0, 0, 0,
                       len(palette) if bpp <= 8 else 0, 0)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette) if bpp <= 8 else b''
    rows = []
    for y in reversed(range(side)):
        if bpp <= 8:
            idx = [palette.index(colour(x, y, side)) for x in range(side)]
            bits = ''.join(format(i, '0%db' % bpp) for i in idx)
            row = int(bits, 2).to_bytes(len(bits) // 8, 'big')
        elif bpp == 24:
            row = b''.join(struct.pack('<BBB', c[2], c[1], c[0]) for c in (colour(x, y, side) for x in range(side)))
        else:
            row = b''.join(struct.pack('<BBBB', *reversed(colour(x, y, side)),
                                       0 if transparent(x, y, side) else 255) for x in range(side))
        row += b'\0' * (-len(row) % 4)
        rows.append(row)
    mask = []
    for y in reversed(range(side)):
        bits = ''.join('1' if transparent(x, y, side) else '0' for x in range(side))
        bits += '0' * (-len(bits) % 32)
        mask.append(int(bits, 2).to_bytes(len(bits) // 8, 'big'))
    return head + pal + b''.join(rows) + b''.join(mask)

def ico():
    images = [(16, 8, dib(16, 8)), (32, 24, dib(32, 24))]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b'', b''
    for side, bpp, img in images:
        entries += struct.pack('<BBBBHHII', side, side, 0, 0, 1, bpp, len(img), offset + len(data))
        data += img
    return out + entries + data

def group(entries):
    out = struct.pack('<HHH', 0, 1, len(entries))
    for side, bpp, size, ident in entries:
        out += struct.pack('<BBBBHHIH', side, side, 0, 0, 1, bpp, size, ident)
    return out

def mz(lfanew):
    head = bytearray(64)
    head[0:2] = b'MZ'
    struct.pack_into('<I', head, 0x3C, lfanew)
    return bytes(head)

def ne():
    icon = dib(32, 4)
    grp = group([(32, 4, len(icon), 1)])
    shift = 4
    table_at = 0x40  # relative to the NE header
    table = struct.pack('<H', shift)
    data_start = 0x200
    icon_at = data_start
    grp_at = icon_at + ((len(icon) + 15) // 16) * 16
    table += struct.pack('<HHI', 0x8003, 1, 0)
    table += struct.pack('<HHHHHH', icon_at >> shift, (len(icon) + 15) >> shift, 0x1C30, 0x8001, 0, 0)
    table += struct.pack('<HHI', 0x800E, 1, 0)
    table += struct.pack('<HHHHHH', grp_at >> shift, (len(grp) + 15) >> shift, 0x1C30, 0x8001, 0, 0)
    table += struct.pack('<H', 0) + b'\0'
    header = bytearray(0x40)
    header[0:2] = b'NE'
    struct.pack_into('<H', header, 0x24, table_at)
    struct.pack_into('<H', header, 0x26, table_at + len(table))
    out = bytearray(mz(0x40) + header + table + b'\x04TINY\0\0')
    out += b'\0' * (icon_at - len(out))
    out += icon + b'\0' * (grp_at - icon_at - len(icon)) + grp
    return bytes(out)

def pe():
    icon = dib(32, 32)
    grp = group([(32, 32, len(icon), 1)])
    def directory(entries):  # entries: (id, offset, is_dir)
        out = struct.pack('<IIHHHH', 0, 0, 0, 0, 0, len(entries))
        for ident, off, is_dir in entries:
            out += struct.pack('<II', ident, off | (0x80000000 if is_dir else 0))
        return out
    rva = 0x1000
    icon_data_at = 160
    grp_data_at = icon_data_at + ((len(icon) + 3) // 4) * 4
    rsrc = directory([(3, 32, True), (14, 56, True)])
    rsrc += directory([(1, 80, True)])
    rsrc += directory([(1, 104, True)])
    rsrc += directory([(0x409, 128, False)])
    rsrc += directory([(0x409, 144, False)])
    rsrc += struct.pack('<IIII', rva + icon_data_at, len(icon), 0, 0)
    rsrc += struct.pack('<IIII', rva + grp_data_at, len(grp), 0, 0)
    assert len(rsrc) == icon_data_at
    rsrc += icon + b'\0' * (grp_data_at - icon_data_at - len(icon)) + grp
    rsrc += b'\0' * (-len(rsrc) % 0x200)
    coff = struct.pack('<HHIIIHH', 0x14C, 1, 0, 0, 0, 224, 0x0102)
    opt = bytearray(224)
    struct.pack_into('<H', opt, 0, 0x10B)
    struct.pack_into('<I', opt, 92, 16)
    struct.pack_into('<II', opt, 96 + 16, rva, len(rsrc))
    section = struct.pack('<8sIIIIIIHHI', b'.rsrc', len(rsrc), rva, len(rsrc), 0x200, 0, 0, 0, 0, 0x40000040)
    out = bytearray(mz(0x40) + b'PE\0\0' + coff + bytes(opt) + section)
    out += b'\0' * (0x200 - len(out))
    return bytes(out + rsrc)

if __name__ == '__main__':
    where = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, data in (('tiny.ico', ico()), ('tiny_ne.exe', ne()), ('tiny_pe.exe', pe())):
        with open(os.path.join(where, name), 'wb') as f:
            f.write(data)
