"""Zip archives for the zipper's tests, read and written with Python's zipfile.

  zip_tool.py read ARCHIVE          prints one line per entry: name, CRC (hex), date and time
                                    (Y-M-D h:m:s), the high half of the external attributes
                                    (octal), then "ok" when every CRC checks
  zip_tool.py make KIND ARCHIVE     writes an archive of this kind:
    plain   a.txt, bin/A.DLL, sub/b.txt and the folder entry empty/
    many    ten small entries
    dotdot  ../x.txt        abs  /abs.txt      drive  C:x.txt      back  ..\\x.txt
    link    a symbolic link entry evil -> /etc (Unix mode 0120777), then evil/x.txt
    bomb    one entry of 2 MiB of zeros
    cut     plain, with its last 30 bytes (the end of the central directory) cut off
"""

import sys
import zipfile


def read(path):
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            y, mo, d, h, mi, s = info.date_time
            print(f"{info.filename} {info.CRC:08x} {y:04}-{mo:02}-{d:02} {h:02}:{mi:02}:{s:02} "
                  f"{info.external_attr >> 16:o}")
        print("ok" if archive.testzip() is None else "bad crc")


def entry(archive, name, data, mode=0o100644):
    info = zipfile.ZipInfo(name, date_time=(2021, 3, 4, 5, 6, 8))
    info.create_system = 3
    info.external_attr = mode << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data)


def make(kind, path):
    with zipfile.ZipFile(path, "w") as archive:
        if kind in ("plain", "cut"):
            entry(archive, "a.txt", b"alpha\n")
            entry(archive, "bin/A.DLL", b"library" * 100)
            entry(archive, "sub/b.txt", b"beta\n")
            folder = zipfile.ZipInfo("empty/", date_time=(2021, 3, 4, 5, 6, 8))
            folder.external_attr = (0o40755 << 16) | 0x10
            archive.writestr(folder, b"")
        elif kind == "many":
            for i in range(10):
                entry(archive, f"f{i}.txt", b"x")
        elif kind in ("dotdot", "abs", "drive", "back"):
            name = {"dotdot": "../x.txt", "abs": "/abs.txt", "drive": "C:x.txt", "back": "..\\x.txt"}[kind]
            info = zipfile.ZipInfo("placeholder", date_time=(2021, 3, 4, 5, 6, 8))
            info.filename = name  # zipfile would clean the name; the test wants it as written
            info.orig_filename = name
            archive.writestr(info, b"escaped\n")
        elif kind == "link":
            entry(archive, "evil", b"/etc", 0o120777)
            entry(archive, "evil/x.txt", b"through the link\n")
        elif kind == "bomb":
            entry(archive, "zeros.bin", bytes(2 << 20))
    if kind == "cut":
        with open(path, "r+b") as f:
            f.seek(0, 2)
            f.truncate(f.tell() - 30)


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        make(sys.argv[2], sys.argv[3])
