#!/usr/bin/python3
"""scripts/build-windows.sh takes Debian's archive from the machine's apt set-up.

The machine's configuration is replaced, through APT_CONFIG, by sources that
point at a mirror; --sources-only writes the private sources list and stops,
so nothing is downloaded. The tree itself names no package archive host.

    apt_sources_test.py --source DIR [unittest args]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

OPTIONS = None
MIRROR = "http://mirror.invalid/debian/"
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def codename():
    with open("/etc/os-release") as f:
        return re.search(r"^VERSION_CODENAME=\"?(\w+)", f.read(), re.M).group(1)


class MachineSourcesTest(unittest.TestCase):
    def build_windows(self, sources_list="", sources_part=""):
        """Runs build-windows.sh --sources-only with these as the machine's sources."""
        work = tempfile.mkdtemp(prefix="quenlow_apt_")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        parts = os.path.join(work, "sources.list.d")
        os.mkdir(parts)
        with open(os.path.join(work, "sources.list"), "w") as f:
            f.write(sources_list)
        if sources_part:
            with open(os.path.join(parts, "machine.sources"), "w") as f:
                f.write(sources_part)
        with open(os.path.join(work, "apt.conf"), "w") as f:
            f.write('Dir::Etc::SourceList "%s/sources.list";\n'
                    'Dir::Etc::SourceParts "%s";\n' % (work, parts))
        deps = os.path.join(work, "deps")
        env = dict(os.environ, APT_CONFIG=os.path.join(work, "apt.conf"),
                   QUENLOW_WINDOWS_DEPS=deps)
        result = subprocess.run([os.path.join(OPTIONS.source, "scripts", "build-windows.sh"),
                                 "--sources-only"], env=env, capture_output=True, text=True,
                                timeout=120)
        private = os.path.join(deps, "apt", "sources.list")
        written = None
        if os.path.exists(private):
            with open(private) as f:
                written = f.read()
        self.assertEqual(os.listdir(os.path.join(deps, "apt", "lists", "partial")), [])
        return result, written

    def test_private_list_follows_the_machine(self):
        name = codename()
        want = "deb-src [signed-by=%s] %s %s main\n" % (KEYRING, MIRROR, name)
        cases = {
            "one-line list, main suite after the others":
                ("deb http://mirror.invalid/debian %s-updates main\n"
                 "deb http://mirror.invalid/debian-security %s-security main\n"
                 "deb [arch=amd64] http://mirror.invalid/debian %s main contrib\n"
                 % (name, name, name), ""),
            "deb822 file in the parts folder":
                ("", "Types: deb\nURIs: http://mirror.invalid/debian\n"
                     "Suites: %s-updates %s\nComponents: main\nSigned-By: %s\n"
                     % (name, name, KEYRING)),
            "deb-src line of its own":
                ("deb-src http://mirror.invalid/debian %s main\n" % name, ""),
        }
        for case, (sources_list, part) in cases.items():
            with self.subTest(case):
                result, written = self.build_windows(sources_list, part)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(written, want)
                self.assertIn("Sources from the machine's apt configuration: %s %s main"
                              % (MIRROR, name), result.stdout)

    def test_no_main_suite_is_an_error_and_writes_nothing(self):
        for case, sources_list in {
                "no sources at all": "",
                "security suite only": "deb http://mirror.invalid/debian-security %s-security main\n"
                                       % codename(),
                "no main component": "deb http://mirror.invalid/debian %s contrib\n" % codename(),
        }.items():
            with self.subTest(case):
                result, written = self.build_windows(sources_list)
                self.assertEqual(result.returncode, 1)
                self.assertIn("the machine's apt sources name no main suite", result.stderr)
                self.assertIsNone(written)

    def test_the_tree_names_no_package_archive(self):
        # Only documentation addresses of the project may appear, never an archive.
        result = subprocess.run(["git", "-C", OPTIONS.source, "grep", "-n", "-I", "-E",
                                 r"(https?|ftp)://[A-Za-z0-9.-]*\.debian\.(org|net)"],
                                capture_output=True, text=True)
        found = [line for line in result.stdout.splitlines()
                 if not re.search(r"://www\.debian\.org/doc/", line)]
        self.assertEqual(found, [])


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.source = os.path.abspath(OPTIONS.source)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
