#!/usr/bin/python3
"""Zips a folder the same way every time: the same files give the same bytes.

Entries in the order of their names, every one dated SOURCE_DATE_EPOCH (the
last commit's time, from scripts/package.sh), with fixed permissions (0755 for
.exe, 0644 for the rest) and no folder entries. Names are stored as UTF-8 and
flagged so, so Windows does not read them in its local code page.

    zip_release.py FOLDER OUT.zip
"""

import os
import sys
import time
import zipfile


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
            info = zipfile.ZipInfo(name.replace(os.sep, "/"), date_time)
            info.create_system = 3  # Unix, so the permissions below are read
            info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, name), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
