"""Reads a stored task list (the bytes of the "Tasks" value) with struct and prints one line per
task: name, scan type, flag, schedule kind, next run, lower bound, then its target paths."""
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    count, marker = struct.unpack_from("<II", data, 0)
    assert marker == 0xFFFFFFFE, hex(marker)
    offset = 8
    for _ in range(count):
        (targets, pointer, flag, _reserved, kind) = struct.unpack_from("<IIIII", data, offset)
        lower, next_run = struct.unpack_from("<qq", data, offset + 96)
        name = data[offset + 112:offset + 192].split(b"\0", 1)[0].decode()
        (scan_type,) = struct.unpack_from("<I", data, offset + 192)
        assert pointer == 0, pointer
        offset += 200
        paths = []
        for _ in range(targets):
            paths.append(data[offset + 4:offset + 268].split(b"\0", 1)[0].decode())
            offset += 268
        print("|".join([name, str(scan_type), str(flag), str(kind), str(next_run), str(lower)] + paths))
    assert offset == len(data), (offset, len(data))


if __name__ == "__main__":
    main(sys.argv[1])
