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
# mode (0 absent, 1/2/7 exact, 3 truncated, 4 longer, 5 any size, 6 folder,
# or a FIFO with bit 1 of the parameter), 3 parameter bytes (bit 0 of the
# ROM's: 384 KB), then the ROM's version bytes when the ROM is long enough and
# the status file's 281 bytes. Then builtin/: 0 absent, 1 a folder followed by
# its five files in the same form, 3 a file, 7 a FIFO. Flag 8: the built-in
# firmware stands in for a missing ROM.
ABSENT, EXACT, SHORT, LONG, ANY, FOLDER, PATCHED = 0, 1, 3, 4, 5, 6, 7
BUILTIN_ABSENT, BUILTIN_FOLDER, BUILTIN_FILE, BUILTIN_FIFO = 0, 1, 3, 7


def status_tail(pc=0xC0123, fill=0x11):
    regs = struct.pack("<HHIIIIIB", 0x1234, 0x5678, pc, 0xFFFFFF, 0x2345, 0xB0000, 0xBFF00, 3)
    return regs + bytes((fill + k) & 0xFF for k in range(256))


def folder_files(files, rom_version=(3, 5), tail=None):
    out = bytearray()
    for index, (mode, param) in enumerate(files):
        out += bytes([mode]) + struct.pack("<I", param)[:3]
        if index == 2 and mode in (EXACT, 2, PATCHED, LONG):
            out += bytes(rom_version)
        if index == 4 and mode != ABSENT and mode != FOLDER:
            out += tail if tail is not None else status_tail()
    return out


def images(ems, flags, steps, files, rom_version=(3, 5), tail=None, builtin=None, builtin_files=None):
    out = bytearray([ems, flags, steps]) + folder_files(files, rom_version, tail)
    if builtin is not None:
        out.append(builtin)
        if builtin == BUILTIN_FOLDER:
            out += folder_files(builtin_files, tail=status_tail(pc=0xC0456, fill=0x42))
    return out


all_exact = [(EXACT, 0)] * 5
no_rom = [(EXACT, 0), (EXACT, 0), (ABSENT, 0), (EXACT, 0), (EXACT, 0)]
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
# The built-in firmware: builtin/ made at the save, its own images loaded and
# saved, broken ones beside broken files of the folder, builtin as a file or
# FIFO, and a ROM of the folder beside a full builtin/.
save("fuzz_images", "builtin_fresh", images(2, 8 | 3, 60, no_rom, builtin=BUILTIN_ABSENT))
save("fuzz_images", "builtin_kept", images(3, 8 | 3, 60, no_rom, builtin=BUILTIN_FOLDER, builtin_files=all_exact))
save("fuzz_images", "builtin_running", images(1, 8 | 2, 60, no_rom, builtin=BUILTIN_FOLDER, builtin_files=no_rom))
save("fuzz_images", "builtin_broken",
     images(2, 8 | 4 | 3, 20, [(SHORT, 7), (FOLDER, 0x2), (FOLDER, 0), (LONG, 3), (SHORT, 30)], builtin=BUILTIN_FOLDER,
            builtin_files=[(LONG, 1), (FOLDER, 0), (EXACT, 0), (SHORT, 9), (SHORT, 200)]))
save("fuzz_images", "builtin_file", images(1, 8 | 3, 20, no_rom, builtin=BUILTIN_FILE))
save("fuzz_images", "builtin_fifo", images(0, 8 | 4, 20, [(FOLDER, 2)] * 5, builtin=BUILTIN_FIFO))
save("fuzz_images", "rom_beside_builtin", images(2, 8 | 4 | 3, 40, all_exact, builtin=BUILTIN_FOLDER, builtin_files=all_exact))


# ---- fuzz_plink -------------------------------------------------------------
# name length (0-12), name bytes, [its size / 3 when it is a usable name],
# selection mode (0 cancelled, 1 one file, 2/3 folder and names) with its
# index bytes, block limit (bit 7: limited), then steps:
# 0x00+n raw bytes, 0x40+n reads, 0x80 write (sector, 128 bytes),
# 0xA0 directory entry, 0xC0 table entry, 0xE0 read request, 0xF0 data sector.
def plink(name=b"", size=0, mode=2, picks=(0, 1, 2), limit=0, steps=b""):
    out = bytearray([len(name)]) + name
    if name and name not in (b".", b"..") and b"/" not in name and b"\0" not in name:
        out.append(size)
    out.append(mode)
    if mode % 4 == 1:
        out.append(picks[0])
    elif mode % 4 >= 2:
        out.append(len(picks) - 1)
        out += bytes(picks)
    out.append(limit)
    return out + steps


def entry_step(sector_pick, slot, name11, cluster, size, attribute=None):
    op = 0xA0 | slot
    out = bytearray()
    if attribute is not None:
        op |= 4
    out.append(op | 16)
    out.append(sector_pick)
    out += name11
    if attribute is not None:
        out.append(attribute)
    out.append((cluster - 2) % 980)
    out += struct.pack("<I", size)[:3]
    return out


def data_step(cluster, data):
    return bytes([0xF0]) + struct.pack("<H", cluster - 2) + data.ljust(128, b"\0")[:128]


def fat_step(n, value=None):
    if value is None:
        return bytes([0xC1]) + struct.pack("<H", n)
    return bytes([0xC0]) + struct.pack("<HH", n, value)


# A new file of 200 bytes in clusters 100, 101, written back as NEW.TXT.
new_file = (data_step(100, b"A" * 128) + data_step(101, b"B" * 72) + fat_step(100, 101) + fat_step(101)
            + entry_step(1, 0, b"NEW     TXT", 100, 200))
save("fuzz_plink", "new_file", plink(mode=2, picks=(0, 1, 2, 3), steps=new_file + b"\x00D"))
save("fuzz_plink", "cancelled", plink(mode=0, steps=new_file + bytes([0xE0, 12, 0, 0x40 | 10])))
save("fuzz_plink", "single_file", plink(mode=1, picks=(0,), steps=bytes([0xE0, 12, 0, 0xE0, 44, 0])))
save("fuzz_plink", "odd_names", plink(name=b"we:rd\\n.a.b", size=50, mode=3, picks=tuple(range(20)),
                                      steps=entry_step(0, 1, b"..     \x2f  ", 2, 10)
                                      + entry_step(0, 2, b"a/b     c/d", 2, 10)
                                      + entry_step(0, 3, b".          ", 2, 10)))
save("fuzz_plink", "overwrite_host_file", plink(mode=2, picks=(11, 0),
                                               steps=entry_step(2, 0, b"DATA       ", 2, 300)))
save("fuzz_plink", "broken_chains", plink(mode=0, steps=fat_step(5, 5) + entry_step(0, 0, b"LOOP    BIN", 5, 0xFFFF)
                                          + fat_step(6, 0x3FF) + entry_step(0, 1, b"BAD     BIN", 6, 1000)
                                          + entry_step(0, 2, b"EMPTY      ", 7, 0)))
save("fuzz_plink", "memory_limit", plink(mode=2, picks=(13, 0), limit=0x80 | 20, steps=new_file))
save("fuzz_plink", "raw_protocol", plink(mode=0, steps=bytes([0x07]) + b"R\x0c\x00W\x2c\x00" + bytes([0x7F, 0x3F])
                                         + bytes(range(64)) + b"D"))


# ---- fuzz_serial ------------------------------------------------------------
# flags (bit 0: SI is a folder, bit 1: SI missing), SI length (2 bytes) and
# bytes, SO length and bytes, then steps by op % 8: 0 receive step (bit 3
# rxdAccessed, bit 4 KOH bit 5), 1 direct receive, 2 transmit (+ byte),
# 3 USR and RXD (+ 2 bytes), 4 reopen SI, 5 close (bits 3-4: which),
# 6 timer step or (bit 3) reopen SO, 7 transmit the TXD byte again.
def serial(flags, si, so, steps):
    return bytes([flags]) + struct.pack("<H", len(si)) + si + bytes([len(so)]) + so + bytes(steps)


RECEIVE = 0x18  # receive step with rxdAccessed and KOH bit 5 set
save("fuzz_serial", "two_bytes", serial(0, b"AB", b"", [RECEIVE] * 5 + [0x00, 0x10, RECEIVE]))
save("fuzz_serial", "binary", serial(0, bytes(range(256)), b"old", [RECEIVE, 2, 0x1A, 2, 0x00, 7] * 40))
save("fuzz_serial", "reopen", serial(0, b"\x00\x1a\xff", b"", [RECEIVE] * 5 + [4] + [RECEIVE] * 5
                                     + [5 | 0x08, 2, 0x55, 6 | 0x08, 2, 0x66]))
save("fuzz_serial", "folder", serial(1, b"", b"", [RECEIVE] * 3 + [1, 6, 6 | 0x10]))
save("fuzz_serial", "missing", serial(2, b"xyz", b"\r\n", [RECEIVE, 1, 9, 2, 0x41, 5, RECEIVE]))
save("fuzz_serial", "cpu_writes", serial(0, b"hello", b"", [3, 0xFF, 0x00, RECEIVE, 3, 0x00, 0x99, 0x08, RECEIVE]))


# ---- fuzz_cpu ---------------------------------------------------------------
# BA, I (2 bytes each), X, Y, U, S (3 each), F, flags (bit 0 extended ROM,
# bits 1-5 emsConfig, bit 6: PC as 4 bytes), PC (2 bytes: offset in page C),
# memory seed (8), slice budget (1: 512 + 16 n cycles), 12 key lines, serial
# partner (bits 0-1: none, files, PLINK, RFS; bits 2-7: SI length) and the SI
# bytes, 256 bytes of internal RAM, then the program at 0xC0000.
def cpu(partner, si=b"", keys=bytes(12), imem=None, program=b""):
    out = struct.pack("<HH", 0, 0) + bytes(3) * 2 + (0xB0000).to_bytes(3, "little") + (0xBFF00).to_bytes(3, "little")
    out += bytes([0, 0]) + struct.pack("<H", 0) + struct.pack("<Q", 0x1234567)
    out += bytes([64]) + keys + bytes([partner | (len(si) << 2)]) + si
    if imem is None:
        imem = bytearray(256)
        imem[0xF1] = 0x20   # KOH bit 5: the receive steps run
        imem[0xFB] = 0xFF   # IMR: every interrupt enabled
    return out + bytes(imem) + program


save("fuzz_cpu", "serial_files", cpu(1, si=b"HELLO\r\n\x1a"))
save("fuzz_cpu", "plink", cpu(2, program=b"R\x0c\x00"))
save("fuzz_cpu", "rfs", cpu(3))
save("fuzz_cpu", "keys_pressed", cpu(0, keys=bytes([0xFF, 0, 0x81, 0, 0, 0x10, 0, 0, 0, 0, 0, 1])))
