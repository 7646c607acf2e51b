#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/.

Every seed is made here from the input formats the targets read; run it again
after changing a format: python3 fuzz/make_corpus.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def save(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


# ---- fuzz_images ------------------------------------------------------------
# emsConfig, flags, instructions / 2, then per file (s1, s2, s3, ems, sta):
# mode (0 absent, 1/2/7 exact, 3 truncated, 4 longer, 5 any size, 6 folder),
# 3 parameter bytes (bit 0 of the ROM's: 384 KB), then the ROM's version
# bytes when the ROM is long enough and the status file's 281 bytes.
ABSENT, EXACT, SHORT, LONG, ANY, FOLDER, PATCHED = 0, 1, 3, 4, 5, 6, 7


def status_tail(pc=0xC0123, fill=0x11):
    regs = struct.pack("<HHIIIIIB", 0x1234, 0x5678, pc, 0xFFFFFF, 0x2345, 0xB0000, 0xBFF00, 3)
    return regs + bytes((fill + k) & 0xFF for k in range(256))


def images(ems, flags, steps, files, rom_version=(3, 5), tail=None):
    out = bytearray([ems, flags, steps])
    for index, (mode, param) in enumerate(files):
        out += bytes([mode]) + struct.pack("<I", param)[:3]
        if index == 2 and mode in (EXACT, 2, PATCHED, LONG):
            out += bytes(rom_version)
        if index == 4 and mode != ABSENT and mode != FOLDER:
            out += tail if tail is not None else status_tail()
    return out


all_exact = [(EXACT, 0)] * 5
save("fuzz_images", "all_exact_off", images(0, 3, 100, all_exact))
save("fuzz_images", "all_exact_running", images(0, 2, 100, all_exact))
save("fuzz_images", "no_files", images(0, 0, 10, [(ABSENT, 0)] * 5))
for layout in range(1, 6):
    save("fuzz_images", "ems_layout%d" % layout, images(layout, 1, 20, all_exact))
save("fuzz_images", "ems_protected", images(0x11, 0, 20, all_exact))
save("fuzz_images", "ems_short", images(3, 0, 20, [(EXACT, 0)] * 3 + [(SHORT, 5), (EXACT, 0)]))
save("fuzz_images", "extended_rom", images(5, 3, 50, [(EXACT, 0), (EXACT, 0), (EXACT, 1), (EXACT, 0), (EXACT, 0)],
                                          rom_version=(8, 1)))
save("fuzz_images", "wrong_sizes", images(1, 4, 20, [(SHORT, 0x20000), (LONG, 0), (SHORT, 0x10), (LONG, 9), (SHORT, 100)]))
save("fuzz_images", "folders", images(2, 7, 20, [(FOLDER, 0)] * 5))
save("fuzz_images", "bad_magic", images(0, 0, 20, [(EXACT, 0)] * 4 + [(PATCHED, 0x0103)]))
save("fuzz_images", "any_sizes", images(4, 6, 30, [(ANY, 0x40123), (ANY, 0x3FFFF), (ANY, 77), (ANY, 0x40000), (ANY, 288)]))
