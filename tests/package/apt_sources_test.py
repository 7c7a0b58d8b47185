#!/usr/bin/python3
"""scripts/build-windows.sh takes Debian's archive from the machine's apt set-up.

The machine's configuration is replaced, through APT_CONFIG, by sources that
point at another address made from its own; --sources-only writes the private
sources list and stops, so nothing is downloaded. The tree itself names no package archive host.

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
MIRROR = None  # set in main: an address the machine's own apt does not use
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def other_archive():
    """An archive address made from the machine's own (the test needs one that
    differs from it, and the tree names none): its first archive, one folder down."""
    uris = subprocess.run(["apt-get", "indextargets", "--no-release-info", "--format",
                           "$(REPO_URI)"], capture_output=True, text=True).stdout.split()
    archives = sorted(uri for uri in uris if "security" not in uri)
    if not archives:
        return None
    return archives[0].rstrip("/") + "/quenlow-test-mirror/"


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
        mirror = MIRROR.rstrip("/")
        want = "deb-src [signed-by=%s] %s %s main\n" % (KEYRING, MIRROR, name)
        cases = {
            "one-line list, main suite after the others":
                ("deb %s %s-updates main\n"
                 "deb %s-security %s-security main\n"
                 "deb [arch=amd64] %s %s main contrib\n"
                 % (mirror, name, mirror, name, mirror, name), ""),
            "deb822 file in the parts folder":
                ("", "Types: deb\nURIs: %s\n"
                     "Suites: %s-updates %s\nComponents: main\nSigned-By: %s\n"
                     % (mirror, name, name, KEYRING)),
            "deb-src line of its own":
                ("deb-src %s %s main\n" % (mirror, name), ""),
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
                "security suite only": "deb %s-security %s-security main\n"
                                       % (MIRROR.rstrip("/"), codename()),
                "no main component": "deb %s %s contrib\n" % (MIRROR.rstrip("/"), codename()),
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
    global OPTIONS, MIRROR
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.source = os.path.abspath(OPTIONS.source)
    MIRROR = other_archive()
    if MIRROR is None:
        sys.exit("apt_sources_test: the machine's apt configuration names no archive")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
