#!/usr/bin/python3
"""Reads and writes quarantine containers on its own, from the byte layout alone.

  container_tool.py read CONTAINER
      prints the fields as key=value lines (texts as hex of their UTF-8 bytes); exits 2 with
      "error=..." when the layout is broken.
  container_tool.py write CONTAINER SPEC_JSON
      writes a container from {"threat": hex, "created": int, "origin": int, "objects": [
      {"flags": int, "kind": int, "path": hex, "attributes": int, "owner": int, "atime": int,
      "mtime": int, "data": hex}]} (texts as hex of UTF-8 bytes, data unscrambled).
"""
import hashlib
import json
import struct
import sys

KEY = 0xA7
HEADER = struct.Struct("<7sB128sqi")          # 148 bytes
RECORD = struct.Struct("<7sBiq4096sIQQQ")     # 4144 bytes
assert HEADER.size == 148 and RECORD.size == 4144


def to_units(text_bytes):
    return text_bytes.decode("utf-8", "surrogateescape").encode("utf-16-le", "surrogatepass")


def from_units(raw):
    return raw.decode("utf-16-le", "surrogatepass").encode("utf-8", "surrogateescape")


def field_text(raw, name):
    """Text of a NUL-terminated field; the rest of the field must be zero."""
    for i in range(0, len(raw), 2):
        if raw[i:i + 2] == b"\0\0":
            if any(raw[i:]):
                raise ValueError(name + " field not zero after its NUL")
            return raw[:i]
    raise ValueError(name + " field has no NUL")


def scramble(data):
    return bytes(b ^ KEY for b in data)


def read(path):
    blob = open(path, "rb").read()
    out = []
    if len(blob) < HEADER.size:
        raise ValueError("short header")
    magic, version, name, created, origin = HEADER.unpack_from(blob, 0)
    out += ["magic=" + magic.decode("ascii", "replace"), "version=%d" % version,
            "threat=" + from_units(field_text(name, "threat")).hex(),
            "created=%d" % created, "origin=%d" % origin]
    offset, index = HEADER.size, 0
    while offset < len(blob):
        if len(blob) - offset < RECORD.size:
            raise ValueError("short record %d" % index)
        (magic, flags, kind, size, raw_path, attributes, owner, atime,
         mtime) = RECORD.unpack_from(blob, offset)
        if magic != b"QUAROBJ":
            raise ValueError("record magic %d" % index)
        if size < 0 or size > 52428800 or size > len(blob) - offset - RECORD.size:
            raise ValueError("record size %d" % index)
        units = field_text(raw_path, "path")
        data = scramble(blob[offset + RECORD.size:offset + RECORD.size + size])
        p = "obj%d." % index
        out += [p + "flags=%d" % flags, p + "kind=%d" % kind, p + "size=%d" % size,
                p + "path=" + from_units(units).hex(), p + "path_units=" + units.hex(),
                p + "attributes=%d" % attributes, p + "uid=%d" % (owner & 0xFFFFFFFF),
                p + "gid=%d" % (owner >> 32), p + "atime=%d" % atime, p + "mtime=%d" % mtime,
                p + "data_offset=%d" % (offset + RECORD.size),
                p + "sha256=" + hashlib.sha256(data).hexdigest()]
        if size <= 256:
            out.append(p + "data=" + data.hex())
        offset += RECORD.size + size
        index += 1
    if offset != len(blob):
        raise ValueError("container does not end after the last object")
    out.append("objects=%d" % index)
    out.append("size=%d" % len(blob))
    return out


def write(path, spec):
    name = to_units(bytes.fromhex(spec["threat"]))
    blob = HEADER.pack(b"OVRQUAR", 1, name, spec["created"], spec["origin"])
    for obj in spec["objects"]:
        data = bytes.fromhex(obj["data"])
        blob += RECORD.pack(b"QUAROBJ", obj["flags"], obj["kind"], len(data),
                            to_units(bytes.fromhex(obj["path"])), obj["attributes"],
                            obj["owner"], obj["atime"], obj["mtime"])
        blob += scramble(data)
    with open(path, "wb") as f:
        f.write(blob)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "read":
        try:
            print("\n".join(read(sys.argv[2])))
        except (ValueError, struct.error) as e:
            print("error=" + str(e))
            return 2
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        write(sys.argv[2], json.loads(sys.argv[3]))
        return 0
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
