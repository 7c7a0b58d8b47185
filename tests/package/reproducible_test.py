#!/usr/bin/python3
"""The same commit, built twice, gives the same packages to the byte.

The last commit is cloned into two folders of different depth, and
scripts/package.sh builds each with the same options, one after the other
(so at different times) and in different time zones. Every file of the two
dist/ folders, and the two quenlow.exe and usr/bin/quenlow before packing,
must be equal; a difference is reported with the file and its first differing
offset.

    reproducible_test.py --source DIR --work DIR [unittest args]
"""

import argparse
import os
import shutil
import subprocess
import sys
import unittest

OPTIONS = None
BUILDS = []  # (clone, dist) of each build
SITE = ["-DSITE_HOST=novels.reproducible.test"]


def first_difference(a, b):
    """The offset of the first byte that differs, or None when a and b are equal."""
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return None if len(a) == len(b) else min(len(a), len(b))


def compared_files(clone, dist):
    """Name shown in a failure -> path, for one build."""
    files = {"dist/" + name: os.path.join(dist, name) for name in sorted(os.listdir(dist))}
    files["quenlow.exe"] = os.path.join(clone, "build-package-windows", "zip-root", "quenlow.exe")
    files["usr/bin/quenlow"] = os.path.join(clone, "build-package", "deb-root", "usr", "bin",
                                            "quenlow")
    return files


def setUpModule():
    shutil.rmtree(OPTIONS.work, ignore_errors=True)
    for folder, tz in (("a", "UTC"), (os.path.join("b", "one", "level", "deeper"), "Asia/Shanghai")):
        clone = os.path.join(OPTIONS.work, folder, "quenlow")
        subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", OPTIONS.source, clone],
                       check=True)
        dist = os.path.join(clone, "dist")
        env = dict(os.environ, TZ=tz)
        env.pop("SOURCE_DATE_EPOCH", None)  # from each clone's last commit
        result = subprocess.run([os.path.join(clone, "scripts", "package.sh"), *SITE],
                                cwd=clone, env=env, capture_output=True)
        if result.returncode != 0:
            raise RuntimeError("package.sh failed in %s:\n%s\n%s"
                               % (clone, result.stdout.decode()[-3000:],
                                  result.stderr.decode()[-3000:]))
        BUILDS.append((clone, dist))


class FirstDifferenceTest(unittest.TestCase):
    def test_offsets(self):
        for a, b, want in ((b"", b"", None), (b"abc", b"abc", None), (b"abc", b"abd", 2),
                           (b"abc", b"ab", 2), (b"", b"x", 0), (b"xbc", b"abc", 0)):
            with self.subTest(a=a, b=b):
                self.assertEqual(first_difference(a, b), want)


class ReproducibleTest(unittest.TestCase):
    def test_two_builds_are_equal_to_the_byte(self):
        first, second = (compared_files(*build) for build in BUILDS)
        self.assertEqual(sorted(first), sorted(second))
        self.assertIn("dist/SHA256SUMS", first)
        differences = []
        for name in sorted(first):
            with open(first[name], "rb") as f:
                a = f.read()
            with open(second[name], "rb") as f:
                b = f.read()
            offset = first_difference(a, b)
            if offset is not None:
                differences.append("%s differs from offset %d (0x%x): %d and %d bytes"
                                   % (name, offset, offset, len(a), len(b)))
        self.assertEqual(differences, [])
        # The figures a release note gives: both builds' SHA-256, side by side.
        shown = [path for name in sorted(first) if not name.endswith("SHA256SUMS")
                 for path in (first[name], second[name])]
        print("\n" + subprocess.run(["sha256sum", *shown], capture_output=True, text=True,
                                    check=True).stdout, end="", file=sys.stderr)

    def test_sums_name_both_packages(self):
        _, dist = BUILDS[0]
        result = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=dist,
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(os.path.join(dist, "SHA256SUMS")) as f:
            names = sorted(line.split("  ", 1)[1] for line in f.read().splitlines())
        self.assertEqual(names, sorted(n for n in os.listdir(dist) if n != "SHA256SUMS"))

def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.source = os.path.abspath(OPTIONS.source)
    OPTIONS.work = os.path.abspath(OPTIONS.work)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
