#!/usr/bin/python3
"""scripts/build-windows.sh takes Debian's archive, and the keys apt trusts
for it, from the machine's apt set-up.

The machine's configuration is replaced, through APT_CONFIG, by sources that
point at another address made from its own; --sources-only writes the private
sources list and stops, so nothing is downloaded and the machine's apt set-up
is never touched. The tree itself names no package archive host.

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
# A key block written into a deb822 entry itself, continuation lines and all.
KEY_BLOCK = ("\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mDMEZQuenlowTestKeyBlockOnly\n"
             " =Test\n -----END PGP PUBLIC KEY BLOCK-----")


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
    def keyring(self, name):
        """A keyring file of the test's own (apt reads none of it here)."""
        path = os.path.join(self.keys, name)
        open(path, "wb").close()
        return path

    def setUp(self):
        self.keys = tempfile.mkdtemp(prefix="quenlow_apt_keys_")
        self.addCleanup(shutil.rmtree, self.keys, ignore_errors=True)

    def build_windows(self, sources_list="", sources_part="", wrap=()):
        """Runs build-windows.sh --sources-only with these as the machine's
        sources: its exit, output and the private sources it wrote (the
        one-line list, then each file of its parts folder), or None."""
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
        result = subprocess.run([*wrap, os.path.join(OPTIONS.source, "scripts",
                                                     "build-windows.sh"), "--sources-only"],
                                env=env, capture_output=True, text=True, timeout=120)
        private = os.path.join(deps, "apt", "sources.list")
        written = None
        if os.path.exists(private):
            with open(private) as f:
                written = f.read()
            folder = os.path.join(deps, "apt", "sources.list.d")
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name)) as f:
                    written += "%s:\n%s" % (name, f.read())
        if os.path.isdir(os.path.join(deps, "apt", "lists")):
            self.assertEqual(os.listdir(os.path.join(deps, "apt", "lists", "partial")), [])
        return result, written

    def test_private_list_follows_the_machine_and_its_keys(self):
        name = codename()
        mirror = MIRROR.rstrip("/")
        own, other = self.keyring("archive.gpg"), self.keyring("other-archive.gpg")
        one_line = "deb-src [signed-by=%s] %s %s main\n" % (own, MIRROR, name)

        def deb822(keys):
            return ("quenlow.sources:\nTypes: deb-src\nURIs: %s\nSuites: %s\n"
                    "Components: main\n%s" % (MIRROR, name, keys))

        # (the machine's sources.list, its deb822 file) -> what the private
        # sources say: the archive's entry's own keys, in its own form, or
        # none, which leaves apt's trusted keyrings to check it.
        cases = {
            "one-line list, main suite after the others, each its keys":
                ("deb [signed-by=%s] %s %s-updates main\n"
                 "deb [signed-by=%s] %s-security %s-security main\n"
                 "deb [arch=amd64 signed-by=%s] %s %s main contrib\n"
                 % (other, mirror, name, other, mirror, name, own, mirror, name), "", one_line),
            "one-line list without keys: apt's trusted keyrings":
                ("deb [arch=amd64] %s %s main\n" % (mirror, name), "",
                 "deb-src %s %s main\n" % (MIRROR, name)),
            "deb-src line of its own":
                ("deb-src [signed-by=%s] %s %s main\n" % (own, mirror, name), "", one_line),
            "deb822, the second stanza, after comments":
                ("", "# the machine's\nTypes: deb\nURIs: %s-security\nSuites: %s-security\n"
                     "Components: main\nSigned-By: %s\n\n\n# the archive\nTypes: deb\n"
                     "URIs: %s\n# a comment inside\nSuites: %s-updates %s\nComponents: main\n"
                     "signed-by: %s\n"
                 % (mirror, name, other, mirror, name, name, own),
                 deb822("Signed-By: %s\n" % own)),
            "deb822 with the key block in the entry":
                ("", "Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By:%s\n"
                     "Architectures: amd64\n" % (mirror, name, KEY_BLOCK),
                 deb822("Signed-By: %s\n" % KEY_BLOCK)),
            "deb822 without keys: apt's trusted keyrings":
                ("", "Types: deb\nURIs: %s\nSuites: %s\nComponents: main\n" % (mirror, name),
                 deb822("")),
        }
        for case, (sources_list, part, want) in cases.items():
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

    def test_another_system_is_told_in_one_line(self):
        # The system's own name where apt has not read the archive's origin:
        # here another /etc/os-release in a mount namespace of the run's own.
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("needs root and unshare for a private mount namespace")
        fake = os.path.join(self.keys, "os-release")
        with open(fake, "w") as f:
            f.write('NAME="Ubuntu"\nID=ubuntu\nID_LIKE=debian\nVERSION_CODENAME=%s\n' % codename())
        wrap = ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /etc/os-release && exec "$@"',
                fake]
        result, written = self.build_windows("deb %s %s main\n" % (MIRROR.rstrip("/"), codename()),
                                             wrap=wrap)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(result.stderr,
                         "build-windows.sh: quenlow.exe is built from Debian's own curl and zlib "
                         "sources, but this machine's apt uses Ubuntu's archive (%s); tried on "
                         "Debian 12 only.\n" % MIRROR)
        self.assertIsNone(written)

    def test_anything_but_its_options_is_refused_before_anything_else(self):
        script = os.path.join(OPTIONS.source, "scripts", "build-windows.sh")
        result = subprocess.run([script, "--help"], capture_output=True, text=True, timeout=30)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertTrue(result.stdout.startswith("用法：scripts/build-windows.sh "))
        self.assertIn("\nUsage: scripts/build-windows.sh ", result.stdout)
        work = tempfile.mkdtemp(prefix="quenlow_apt_")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        env = dict(os.environ, QUENLOW_WINDOWS_DEPS=os.path.join(work, "deps"))
        for args, wrong in ((["--sources-only", "--frobnicate"],
                             ("不认识的参数：--frobnicate", "unknown argument: --frobnicate")),
                            (["-G", "Ninja"], ("不认识的参数：-G", "unknown argument: -G")),
                            (["--build-dir"], ("--build-dir 后面要写一个文件夹",
                                               "--build-dir needs a folder"))):
            with self.subTest(args=args):
                result = subprocess.run([script, *args], env=env, capture_output=True, text=True,
                                        timeout=30)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertEqual(result.stderr,
                                 "build-windows.sh：%s（scripts/build-windows.sh --help 会说明它接受什么）\n"
                                 "build-windows.sh: %s (scripts/build-windows.sh --help shows what "
                                 "it takes)\n" % wrong)
                self.assertEqual(os.listdir(work), [])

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
