#!/usr/bin/python3
"""Writes THIRD-PARTY-NOTICES.txt: the licences of the libraries in quenlow.exe.

Each library is named with the version built and followed by its Debian
package's own copyright file, read when the build runs, so a new version
carries its own text. Libraries with the same copyright file share one text.
UTF-8 with a byte-order mark and CR LF line breaks, for Notepad.

    notices.py OUT [--source NAME VERSION COPYRIGHT] [--installed NAME PACKAGE] ...

--source: a library built here from a source package (its debian/copyright).
--installed: one linked from an installed Debian package; its version and
/usr/share/doc/PACKAGE/copyright are read from the system.
"""

import argparse
import subprocess

RULE = "=" * 76
HEADER = """\
Third-party notices for quenlow.exe

quenlow.exe is Quenlow's own code (see LICENSE.txt) linked statically with the
libraries below. Each is named with the version built, as its Debian package
gives it, and followed by the licence text from that package's copyright file.
"""


def installed_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], check=True,
                          capture_output=True, text=True).stdout.strip()


def render(libraries):
    """libraries: (name, version, origin, text) in order; returns the notices as text."""
    groups = []  # [names and versions], origin, text; the same text only once
    for name, version, origin, text in libraries:
        for group in groups:
            if group[2] == text:
                group[0].append((name, version))
                group[1].append(origin)
                break
        else:
            groups.append(([(name, version)], [origin], text))
    lines = [HEADER]
    lines += ["Library: %s %s" % nv for group in groups for nv in group[0]]
    for named, origins, text in groups:
        lines += ["", RULE]
        lines += ["Library: %s %s" % nv for nv in named]
        lines += ["From: %s" % origin for origin in dict.fromkeys(origins)]
        lines += [RULE, "", text.rstrip("\n")]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--source", nargs=3, action="append", default=[],
                        metavar=("NAME", "VERSION", "COPYRIGHT"))
    parser.add_argument("--installed", nargs=2, action="append", default=[],
                        metavar=("NAME", "PACKAGE"))
    args = parser.parse_args()
    libraries = []
    for name, version, path in args.source:
        with open(path, encoding="utf-8") as f:
            libraries.append((name, version, "debian/copyright of the source package %s %s"
                              % (name, version), f.read()))
    for name, package in args.installed:
        path = "/usr/share/doc/%s/copyright" % package
        version = installed_version(package)
        with open(path, encoding="utf-8") as f:
            libraries.append((name, version, "%s of the package %s %s" % (path, package, version),
                              f.read()))
    text = render(libraries)
    with open(args.out, "wb") as f:
        f.write(b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode())


if __name__ == "__main__":
    main()
