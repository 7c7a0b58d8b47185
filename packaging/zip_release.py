#!/usr/bin/python3
"""Zips a folder the same way every time: the same files give the same bytes.

Entries in the order of their names, every one dated SOURCE_DATE_EPOCH (the
last commit's time, from scripts/package.sh), with fixed permissions (0755 for
.exe, 0644 for the rest) and no folder entries.

A name that is not plain ASCII is written as Windows' own zip tools write it:
in GBK (code page 936) in the headers, which the Explorer of a Chinese Windows
reads whatever its age, and again in UTF-8 in an Info-ZIP Unicode Path extra
field (0x7075), which newer tools read instead on any Windows. The UTF-8 flag
alone shows garbled in older Explorer, which ignores it. A name GBK cannot
hold is stored as UTF-8 and flagged so.

    zip_release.py FOLDER OUT.zip
"""

import os
import struct
import sys
import time
import zipfile
import zlib

UNICODE_PATH = 0x7075
UTF8_FLAG = 0x800


class ReleaseEntry(zipfile.ZipInfo):
    """An entry whose non-ASCII name goes into the headers in GBK."""

    __slots__ = ()

    def _encodeFilenameFlags(self):
        try:
            return self.filename.encode("ascii"), self.flag_bits
        except UnicodeEncodeError:
            pass
        try:
            return self.filename.encode("gbk"), self.flag_bits & ~UTF8_FLAG
        except UnicodeEncodeError:
            return self.filename.encode("utf-8"), self.flag_bits | UTF8_FLAG


def unicode_path_field(name):
    """The Info-ZIP Unicode Path extra field for a name stored in GBK, else b""."""
    if name.isascii():
        return b""
    try:
        header_name = name.encode("gbk")
    except UnicodeEncodeError:
        return b""
    data = struct.pack("<BI", 1, zlib.crc32(header_name)) + name.encode("utf-8")
    return struct.pack("<HH", UNICODE_PATH, len(data)) + data


def entry_time():
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    # Zip times start in 1980 and count in local time, which a fixed build has not.
    return time.gmtime(max(epoch, 315532800))[:6]


def main():
    folder, out = sys.argv[1], sys.argv[2]
    names = []
    for parent, dirs, files in os.walk(folder):
        dirs.sort()
        names += [os.path.relpath(os.path.join(parent, f), folder) for f in files]
    date_time = entry_time()
    with zipfile.ZipFile(out + ".tmp", "w") as archive:
        for name in sorted(names, key=lambda n: n.encode()):
            info = ReleaseEntry(name.replace(os.sep, "/"), date_time)
            info.create_system = 3  # Unix, so the permissions below are read
            info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            info.extra = unicode_path_field(info.filename)
            with open(os.path.join(folder, name), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
