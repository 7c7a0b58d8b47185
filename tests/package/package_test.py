#!/usr/bin/python3
"""The release packages, as a reader gets them.

scripts/package.sh builds both packages for the local test site (its host and
the CA of this run compiled in); the .deb is unpacked and its program runs a
whole book natively, the zip is unpacked and its quenlow.exe runs a book under
Wine. The exe's version resource and manifest are read back with pefile; the
licence and the third-party notices are read back from both packages, and
lintian reads the .deb's copyright file in Debian's machine-readable format.

    package_test.py --source DIR --work DIR --wine-prefix DIR [unittest args]
"""

import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import struct
import xml.etree.ElementTree as ElementTree
import zipfile
import zlib

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "packaging"))
import harness  # noqa: E402
import guide_text  # noqa: E402

OPTIONS = None
VERSION = None
SITE = None  # the test site's host and port, as the packages are built for it
PACKAGE = None  # the packages' name, after the site
DEB = None
ZIP = None
WINE = None  # the words that run an exe under Wine
NOTICES_DIR = None  # curl's and zlib's copyright files and versions, kept with the libraries
RULE = "=" * 76
# Linked into quenlow.exe: library -> the installed Debian package it comes
# from; None for the ones built from source packages by build-windows.sh.
WINDOWS_LIBRARIES = {"curl": None, "zlib": None, "mingw-w64-crt": "mingw-w64-x86-64-dev",
                     "winpthreads": "mingw-w64-x86-64-dev",
                     "libgcc": "gcc-mingw-w64-x86-64-posix",
                     "libstdc++": "g++-mingw-w64-x86-64-posix"}


def cmake_version():
    with open(os.path.join(OPTIONS.source, "CMakeLists.txt")) as f:
        return re.search(r"^project\(quenlow VERSION (\d+\.\d+\.\d+)", f.read(), re.M).group(1)


def package_sh(*args, **kwargs):
    return subprocess.run([os.path.join(OPTIONS.source, "scripts", "package.sh"), *args],
                          capture_output=True, **kwargs)


def without_locale(**more):
    """This environment with no locale variable at all, plus `more`."""
    env = {k: v for k, v in os.environ.items()
           if not (k.startswith("LC_") or k in ("LANG", "LANGUAGE"))}
    return dict(env, **more)


def package_for_test_site(dist, env):
    result = package_sh("--dist", dist, "--build-dir", os.path.join(OPTIONS.work, "build"),
                        "-DSITE_HOST=localhost:%d" % harness.PORT,
                        "-DCA_BUNDLE=" + os.path.join(harness.CERTS, "ca.pem"), env=env)
    if result.returncode != 0:
        raise RuntimeError("package.sh failed:\n%s\n%s"
                           % (result.stdout.decode()[-3000:], result.stderr.decode()))
    return result


def guide(windows):
    with open(os.path.join(OPTIONS.source, "README.zh-CN.md"), encoding="utf-8") as f:
        text = guide_text.convert(f.read(), VERSION, SITE, PACKAGE)
    if windows:
        return b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode()
    return text.encode()


def license_text():
    with open(os.path.join(OPTIONS.source, "LICENSE"), encoding="utf-8") as f:
        return f.read()


def installed_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], check=True,
                          capture_output=True, text=True).stdout


def upstream_version(debian_version):
    """1:1.2.13.dfsg-1 -> 1.2.13: the version the library's own sources carry."""
    return re.match(r"^(?:\d+:)?(\d+(?:\.\d+)+)", debian_version).group(1)


def run_book(command, key, cwd):
    """Runs one whole book in cwd: exit status, dialogue, book file, standard error."""
    try:
        result = subprocess.run(command, input=("%s/%s/\nkk" % (harness.root(), key)).encode(),
                                cwd=cwd, capture_output=True, timeout=120)
    except subprocess.TimeoutExpired as timeout:
        # What the program had said by then tells where it stood.
        raise AssertionError("no end after 120 s; output so far:\n%s\n%s" % (
            (timeout.stdout or b"").decode(errors="replace"),
            (timeout.stderr or b"").decode(errors="replace"))) from None
    out = harness.TIME_TAKEN.sub("下载完成！耗时: 0.00 秒", result.stdout.decode())
    with open(os.path.join(cwd, harness.expected(key, "file_name").decode()), "rb") as f:
        book = f.read()
    return result.returncode, out, book, result.stderr.decode()


def assert_whole_book(test, command, book_id, folder):
    """The program, run against the test site, gives the whole dialogue and book."""
    site = harness.Site()
    test.addCleanup(site.stop)
    status, out, book, stderr = run_book(command, book_id, folder)
    test.assertEqual(status, 0, stderr)
    test.assertEqual(out, harness.expected_dialogue(book_id))
    test.assertEqual(book, harness.expected(book_id, "book"))


def setUpModule():
    global VERSION, SITE, PACKAGE, DEB, ZIP, WINE, NOTICES_DIR
    VERSION = cmake_version()
    harness.PORT = harness.free_port()
    SITE = "localhost:%d" % harness.PORT
    PACKAGE = "quenlow-localhost-%d" % harness.PORT
    harness.CERTS = os.path.join(OPTIONS.work, "certs")
    shutil.rmtree(harness.CERTS, ignore_errors=True)
    harness.test_site.make_certs(harness.CERTS)
    # Schannel matches DNS names only, never a bare IP address: both programs
    # are built for the name.
    harness.OPTIONS = argparse.Namespace(host="localhost", exe_runner=[])
    dist = os.path.join(OPTIONS.work, "dist")
    shutil.rmtree(dist, ignore_errors=True)
    # In the C locale, where CPack alone cannot add the guide's Chinese name.
    result = package_for_test_site(dist, without_locale(LC_ALL="C"))
    NOTICES_DIR = os.path.join(
        re.search(r"^curl prefix: (.*)$", result.stdout.decode(), re.M).group(1), "notices")
    DEB = os.path.join(dist, "%s_%s_amd64.deb" % (PACKAGE, VERSION))
    ZIP = os.path.join(dist, "%s-%s-windows-x86_64.zip" % (PACKAGE, VERSION))
    wine = shutil.which("wine64") or shutil.which("wine") or "/usr/lib/wine/wine64"
    WINE = ["env", "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=",
            "WINEPREFIX=" + OPTIONS.wine_prefix, wine]


class PackageShTest(unittest.TestCase):
    def test_refuses_the_placeholder_host(self):
        with open(os.path.join(OPTIONS.source, "CMakeLists.txt")) as f:
            placeholder = re.search(r'^set\(SITE_HOST "([^"]+)"', f.read(), re.M).group(1)
        work = tempfile.mkdtemp(prefix="quenlow_package_")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        dist, build = os.path.join(work, "dist"), os.path.join(work, "build")
        for args in ([], ["-DSITE_HOST=" + placeholder],
                     ["-DCA_BUNDLE=/dev/null", "-DSITE_HOST:STRING=" + placeholder]):
            with self.subTest(args=args):
                result = package_sh("--dist", dist, "--build-dir", build, *args, timeout=30)
                self.assertEqual(result.returncode, 2)
                self.assertIn("placeholder host " + placeholder, result.stderr.decode())
                self.assertIn("-DSITE_HOST=<host>", result.stderr.decode())
                self.assertEqual(os.listdir(work), [])  # nothing built, nothing packaged

    def test_takes_its_own_flags_and_cmake_options_alone(self):
        work = tempfile.mkdtemp(prefix="quenlow_package_")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        dist, build = os.path.join(work, "dist"), os.path.join(work, "build")
        result = package_sh("--dist", dist, "--help", "-DSITE_HOST=www.example.cn", timeout=30)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertTrue(result.stdout.decode().startswith("用法：scripts/package.sh "))
        self.assertIn("\nUsage: scripts/package.sh ", result.stdout.decode())
        for args, wrong in ((["--frobnicate"], ("不认识的参数：--frobnicate",
                                                 "unknown argument: --frobnicate")),
                            (["-G", "Ninja"], ("不认识的参数：-G", "unknown argument: -G")),
                            (["-DSITE_HOST"], ("不认识的参数：-DSITE_HOST",
                                               "unknown argument: -DSITE_HOST")),
                            (["--dist"], ("--dist 后面要写一个文件夹", "--dist needs a folder")),
                            (["--build-dir", ""], ("--build-dir 后面要写一个文件夹",
                                                   "--build-dir needs a folder"))):
            with self.subTest(args=args):
                result = package_sh("--dist", dist, "--build-dir", build,
                                    "-DSITE_HOST=www.example.cn", *args, timeout=30)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertEqual(result.stderr.decode(),
                                 "package.sh：%s（scripts/package.sh --help 会说明它接受什么）\n"
                                 "package.sh: %s (scripts/package.sh --help shows what it takes)\n"
                                 % wrong)
                self.assertEqual(os.listdir(work), [])  # nothing built, nothing packaged

    def test_refuses_a_host_that_is_no_host(self):
        work = tempfile.mkdtemp(prefix="quenlow_package_")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        dist, build = os.path.join(work, "dist"), os.path.join(work, "build")
        for host in ("https://www.example.cn/", "www.example.cn/", "www.example .cn", "a.cn:99999"):
            with self.subTest(host=host):
                result = package_sh("--dist", dist, "--build-dir", build, "-DSITE_HOST=" + host,
                                    timeout=30)
                self.assertEqual(result.returncode, 2)
                self.assertIn('SITE_HOST "%s" is not a host name' % host, result.stderr.decode())
                self.assertIn("-DSITE_HOST=www.example.cn", result.stderr.decode())
                self.assertEqual(os.listdir(work), [])

    def test_no_locale_at_all_gives_the_same_bytes(self):
        # Built above in the C locale; again, on the same builds, with no
        # locale variable at all.
        dist = os.path.join(OPTIONS.work, "dist-no-locale")
        shutil.rmtree(dist, ignore_errors=True)
        package_for_test_site(dist, without_locale())
        first = os.path.dirname(DEB)
        self.assertEqual(sorted(os.listdir(dist)), sorted(os.listdir(first)))
        for name in os.listdir(first):
            with self.subTest(name), open(os.path.join(first, name), "rb") as a, \
                    open(os.path.join(dist, name), "rb") as b:
                self.assertTrue(a.read() == b.read(), name + " differs")

    def test_both_packages_their_sums_and_nothing_else(self):
        dist = os.path.dirname(DEB)
        self.assertEqual(sorted(os.listdir(dist)),
                         sorted([os.path.basename(DEB), os.path.basename(ZIP), "SHA256SUMS"]))
        result = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=dist,
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(sorted(result.stdout.splitlines()),
                         sorted(["%s: OK" % os.path.basename(DEB),
                                 "%s: OK" % os.path.basename(ZIP)]))

    def test_readme_names_the_packages_of_this_version_and_the_licence(self):
        with open(os.path.join(OPTIONS.source, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for name in (os.path.basename(DEB), os.path.basename(ZIP)):
            name = name.replace(PACKAGE, "quenlow-<site>")
            self.assertTrue(name in readme, name + " is not named in README.md")
        for name in ("LICENSE", "MIT"):
            self.assertTrue(name in readme, name + " is not named in README.md")


def unpack_deb(test, deb):
    root = tempfile.mkdtemp(prefix="quenlow_deb_")
    test.addCleanup(shutil.rmtree, root, ignore_errors=True)
    subprocess.run(["dpkg-deb", "-R", deb, root], check=True)
    return root


def lintian_tags(deb):
    """Lintian's tags for a .deb, every level, as "<level>: quenlow: <tag> [...]" lines."""
    result = subprocess.run(["lintian", "--pedantic", "--display-info", "--display-experimental",
                             deb], capture_output=True, text=True)
    return [line for line in result.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]


class DebTest(unittest.TestCase):
    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", DEB, name], check=True,
                              capture_output=True).stdout.decode().strip()

    def test_control_fields(self):
        # Named after its site; one site's package at a time, and apt and dpkg
        # say so before one replaces another.
        self.assertEqual(self.field("Package"), PACKAGE)
        self.assertEqual(self.field("Source"), "quenlow")
        for relation in ("Provides", "Conflicts", "Replaces"):
            self.assertEqual(self.field(relation), "quenlow", relation)
        # Which site, in the description a package manager shows.
        description = self.field("Description")
        self.assertIn("from %s into" % SITE, description.splitlines()[0])
        self.assertIn("for the novel website %s alone." % SITE, description)
        self.assertIn("The package for each site is named quenlow-<site>. All of them", description)
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), "amd64")
        # From the binary's own needs (shlibdeps), with versions.
        depends = {d.split(" ")[0]: d for d in self.field("Depends").split(", ")}
        self.assertRegex(depends.get("libcurl4", ""), r"^libcurl4 \(>= [0-9.]+\)$")
        self.assertRegex(depends.get("libc6", ""), r"^libc6 \(>= [0-9.]+\)$")
        # The readers are told which systems take the package.
        libc = re.match(r"^libc6 \(>= ([0-9.]+)\)$", depends["libc6"]).group(1)
        for readme in ("README.md", "README.zh-CN.md"):
            with open(os.path.join(OPTIONS.source, readme), encoding="utf-8") as f:
                self.assertRegex(f.read(), r"libc6[ (>=]*" + re.escape(libc) + r"\b", readme)
        # The system's roots, which a build without CA_BUNDLE trusts.
        self.assertEqual(depends.get("ca-certificates"), "ca-certificates")

    def test_lintian_pedantic_says_nothing(self):
        # Nothing overridden either: an override that is no longer needed is a tag too.
        result = subprocess.run(["lintian", "--pedantic", DEB], capture_output=True, text=True)
        said = [line for line in (result.stdout + result.stderr).splitlines()
                if not line.startswith("running with root privileges")]
        self.assertEqual((result.returncode, said), (0, []))

    def test_unpacked_files_and_a_whole_book(self):
        root = tempfile.mkdtemp(prefix="quenlow_deb_")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        subprocess.run(["dpkg-deb", "-x", DEB, root], check=True)
        files = {}
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                files[os.path.relpath(path, root)] = stat.S_IMODE(os.stat(path).st_mode)
        doc = "usr/share/doc/%s/" % PACKAGE
        self.assertEqual(files, {
            "usr/bin/quenlow": 0o755,
            doc + "使用说明.txt": 0o644,
            doc + "copyright": 0o644,
            doc + "changelog.gz": 0o644,
            "usr/share/man/man1/quenlow.1.gz": 0o644,
            "usr/share/man/zh_CN/man1/quenlow.1.gz": 0o644,
        })
        with open(os.path.join(root, doc, "使用说明.txt"), "rb") as f:
            text = f.read()
        self.assertEqual(text, guide(windows=False))
        self.assertEqual(text.decode().splitlines()[1:3],
                         ["版本 " + VERSION, "适用网站 https://%s/" % SITE])
        # Both manual pages name the site, the guide where it is, each other,
        # and the exit statuses; man reads them without a warning.
        for page, words in (("usr/share/man/man1/quenlow.1.gz",
                             ["EXIT STATUS", "man -L zh_CN quenlow", "https_proxy"]),
                            ("usr/share/man/zh_CN/man1/quenlow.1.gz",
                             ["退出状态", "man -L en quenlow", "https_proxy"])):
            with self.subTest(page):
                man = ["man", "--warnings", "-E", "UTF-8", "-l", os.path.join(root, page)]
                result = subprocess.run(man, capture_output=True, text=True,
                                        env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                # Read again with lines long enough that no word is broken.
                result = subprocess.run(man, capture_output=True, text=True, check=True,
                                        env=dict(os.environ, MANWIDTH="1000", LC_ALL="C.UTF-8"))
                shown = re.sub(r".\x08", "", result.stdout)
                shown = re.sub(r"\s+", " ", shown)
                for word in words + ["https://%s/" % SITE, "Quenlow %s (%s)" % (VERSION, SITE),
                                     "/usr/share/doc/%s/使用说明.txt" % PACKAGE]:
                    self.assertIn(word, shown)

        book_dir = os.path.join(root, "book")
        os.mkdir(book_dir)
        assert_whole_book(self, [os.path.join(root, "usr/bin/quenlow")], "12_3", book_dir)


    def test_copyright_is_machine_readable_with_the_mit_licence(self):
        root = unpack_deb(self, DEB)
        path = os.path.join(root, "usr/share/doc/%s/copyright" % PACKAGE)
        with open(path, encoding="utf-8") as f:
            header, files = f.read().rstrip("\n").split("\n\n")
        self.assertEqual(header.splitlines()[0], "Format: "
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        lines = files.splitlines()
        license = license_text()
        holder = re.search(r"^Copyright \(c\) (.*)$", license, re.M).group(1)
        self.assertEqual(lines[:3], ["Files: *", "Copyright: " + holder, "License: Expat"])
        body = "\n".join("" if line == " ." else line[1:] for line in lines[3:])
        self.assertTrue(all(line.startswith(" ") for line in lines[3:]))
        self.assertEqual(body, license[license.index("Permission is hereby"):].rstrip("\n"))

        # Lintian has nothing to say about it, in the package or as the
        # machine-readable format; it does about the same file without its
        # License field.
        self.assertEqual([t for t in lintian_tags(DEB) if "copyright" in t], [])
        lint = os.path.join(OPTIONS.source, "packaging", "lint_copyright.sh")
        result = subprocess.run([lint, path], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
        broken = os.path.join(root, "copyright-without-license")
        with open(broken, "w", encoding="utf-8") as f:
            f.write((header + "\n\n" + files).replace("License: Expat\n", ""))
        result = subprocess.run([lint, broken], capture_output=True, text=True)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("missing-field-in-dep5-copyright License", result.stdout)


def unicode_path(test, info):
    """The UTF-8 name of an Info-ZIP Unicode Path extra field (0x7075), checked
    against the name in the header as the field's CRC; None without one."""
    extra = info.extra
    while len(extra) >= 4:
        kind, size = struct.unpack("<HH", extra[:4])
        data, extra = extra[4:4 + size], extra[4 + size:]
        if kind == 0x7075:
            version, crc = struct.unpack("<BI", data[:5])
            test.assertEqual(version, 1)
            test.assertEqual(crc, zlib.crc32(header_name(info)))
            return data[5:].decode("utf-8")
    return None


def header_name(info):
    """The bytes of a name as the central directory holds them."""
    return info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


class ZipTest(unittest.TestCase):
    def setUp(self):
        self.zip = zipfile.ZipFile(ZIP)
        self.addCleanup(self.zip.close)
        # Every entry by the name a reader sees, the Unicode Path field's where
        # there is one (this zipfile reads the header's alone).
        self.entries = {unicode_path(self, info) or info.filename: info
                        for info in self.zip.infolist()}

    def read(self, name):
        return self.zip.read(self.entries[name])

    def test_exe_imports_only_the_dlls_the_readme_names(self):
        pe = pefile.PE(data=self.read("quenlow.exe"), fast_load=True)
        pe.parse_data_directories(
            directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
        imported = sorted(entry.dll.decode() for entry in pe.DIRECTORY_ENTRY_IMPORT)
        with open(os.path.join(OPTIONS.source, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        named = readme[readme.index("It imports only Windows' own DLLs:"):]
        named = named[:named.index("(and loads")]
        self.assertEqual(sorted(re.findall(r"`([^`]+\.dll)`", named)), imported)

    def test_exe_and_guide_for_notepad(self):
        self.assertEqual(sorted(self.entries), sorted(["quenlow.exe", "使用说明.txt", "LICENSE.txt",
                                                       "THIRD-PARTY-NOTICES.txt"]))
        text = self.read("使用说明.txt")
        self.assertTrue(text.startswith(b"\xef\xbb\xbf"))
        self.assertNotRegex(text, rb"[^\r]\n")
        self.assertEqual(text, guide(windows=True))
        self.assertEqual(text.decode("utf-8-sig").splitlines()[1:3],
                         ["版本 " + VERSION, "适用网站 https://%s/" % SITE])
        # Written for its site: no placeholder, no other site's example.
        shown = text.decode("utf-8-sig")
        for other in ("网站域名", "版本号-", "www.example.cn"):
            self.assertNotIn(other, shown)
        for named in ("Quenlow %s (%s)" % (VERSION, SITE), "https://%s/12_34567/" % SITE,
                      "%s-%s-windows-x86_64.zip" % (PACKAGE, VERSION), "apt remove " + PACKAGE):
            self.assertIn(named, shown)
        # The building of it is for readers of the sources, not of the zip.
        self.assertNotIn("从源码构建", text.decode("utf-8-sig"))

    def test_chinese_name_in_gbk_and_in_utf8(self):
        # As Windows' own tools write it: GBK in both headers, unflagged, for any
        # Explorer of a Chinese Windows; UTF-8 in the Unicode Path field.
        gbk = "使用说明.txt".encode("gbk")
        info = self.entries["使用说明.txt"]
        self.assertFalse(info.flag_bits & 0x800)
        self.assertEqual(header_name(info), gbk)
        with open(ZIP, "rb") as f:
            f.seek(info.header_offset)
            local = f.read(30)
            signature, flags = struct.unpack("<IH", local[:4] + local[6:8])
            name_size, extra_size = struct.unpack("<HH", local[26:30])
            name = f.read(name_size)
            extra = f.read(extra_size)
        self.assertEqual((signature, flags & 0x800, name), (0x04034B50, 0, gbk))
        self.assertEqual(extra, info.extra)
        # The ASCII names need neither.
        for ascii_name in ("quenlow.exe", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"):
            self.assertEqual((self.entries[ascii_name].extra, self.entries[ascii_name].flag_bits
                              & 0x800), (b"", 0))
        # Info-ZIP's unzip, which reads the field, lists the UTF-8 name.
        listing = subprocess.run(["unzip", "-Z1", ZIP], capture_output=True, check=True,
                                 env=dict(os.environ, LC_ALL="C.UTF-8")).stdout
        self.assertIn("使用说明.txt".encode(), listing.splitlines())

    def test_licence_and_notices_for_notepad(self):
        self.assertEqual(self.read("LICENSE.txt"), license_text().replace("\n", "\r\n").encode())

        raw = self.read("THIRD-PARTY-NOTICES.txt")
        self.assertTrue(raw.startswith(b"\xef\xbb\xbf"))
        self.assertNotRegex(raw, rb"[^\r]\n")
        notices = raw.decode("utf-8-sig").replace("\r\n", "\n")
        parts = notices.split("\n" + RULE + "\n")
        summary = re.findall(r"^Library: (\S+) (\S+)$", parts[0], re.M)
        self.assertEqual([name for name, _ in summary], list(WINDOWS_LIBRARIES))
        versions = dict(summary)
        exe = self.read("quenlow.exe")
        texts = {}  # library -> the licence text that follows its name
        for meta, body in zip(parts[1::2], parts[2::2]):
            for name, version in re.findall(r"^Library: (\S+) (\S+)$", meta, re.M):
                self.assertEqual(version, versions[name])
                texts[name] = body.strip("\n")
        self.assertEqual(sorted(texts), sorted(WINDOWS_LIBRARIES))
        for name, package in WINDOWS_LIBRARIES.items():
            with self.subTest(name):
                if package:  # the version installed, its package's copyright file
                    self.assertEqual(versions[name], installed_version(package))
                    copyright = "/usr/share/doc/%s/copyright" % package
                else:  # the version built, its source package's debian/copyright
                    with open(os.path.join(NOTICES_DIR, name + ".version")) as f:
                        self.assertEqual(versions[name], f.read().strip())
                    copyright = os.path.join(NOTICES_DIR, name + ".copyright")
                    # The library in the exe is that version.
                    self.assertIn(upstream_version(versions[name]).encode(), exe)
                with open(copyright, encoding="utf-8") as f:
                    text = f.read().strip("\n")
                self.assertEqual(texts[name], text)

    def test_version_resource_and_manifest(self):
        pe = pefile.PE(data=self.read("quenlow.exe"))
        self.addCleanup(pe.close)
        strings = {}
        for info in pe.FileInfo[0]:
            for table in getattr(info, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        self.assertEqual(strings["ProductName"], "Quenlow")
        self.assertEqual(strings["FileVersion"], VERSION)
        self.assertEqual(strings["ProductVersion"], VERSION)
        self.assertTrue(strings["FileDescription"].startswith("Quenlow "))
        holder = re.search(r"^Copyright \(c\) .*$", license_text(), re.M).group(0)
        self.assertEqual(strings["LegalCopyright"], holder + ". MIT License")
        major, minor, patch = (int(n) for n in VERSION.split("."))
        fixed = pe.VS_FIXEDFILEINFO[0]
        for ms, ls in ((fixed.FileVersionMS, fixed.FileVersionLS),
                       (fixed.ProductVersionMS, fixed.ProductVersionLS)):
            self.assertEqual((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF),
                             (major, minor, patch, 0))
        # No time of the build anywhere: the same commit builds the same bytes.
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))
        self.assertEqual(pe.FILE_HEADER.TimeDateStamp, 0)
        self.assertEqual(pe.DIRECTORY_ENTRY_RESOURCE.struct.TimeDateStamp, 0)

        manifests = [entry for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries
                     if entry.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]]
        self.assertEqual(len(manifests), 1)
        [name] = manifests[0].directory.entries
        self.assertEqual(name.id, 1)  # the one the loader reads for an exe
        [lang] = name.directory.entries
        data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
        root = ElementTree.fromstring(data)
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "c": "urn:schemas-microsoft-com:compatibility.v1",
              "s16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
              "s19": "http://schemas.microsoft.com/SMI/2019/WindowsSettings"}
        self.assertEqual(root.find("v1:assemblyIdentity", ns).get("version"), VERSION + ".0")
        self.assertEqual(
            {os.get("Id") for os in root.findall("c:compatibility/c:application/c:supportedOS", ns)},
            {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})  # 10 and 11
        level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/"
                          "v3:requestedExecutionLevel", ns)
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"))
        settings = root.find("v3:application/v3:windowsSettings", ns)
        self.assertEqual(settings.find("s19:activeCodePage", ns).text, "UTF-8")
        self.assertEqual(settings.find("s16:longPathAware", ns).text, "true")

    def test_exe_runs_a_book_under_wine(self):
        folder = tempfile.mkdtemp(prefix="quenlow_zip_")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        for name, info in self.entries.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(self.zip.read(info))
        assert_whole_book(self, [*WINE, os.path.join(folder, "quenlow.exe")], "1_3", folder)


class GuideTest(unittest.TestCase):
    def test_every_message_of_the_program_is_quoted_exactly(self):
        with open(os.path.join(OPTIONS.source, "src", "console", "messages.h"),
                  encoding="utf-8") as f:
            header = f.read()
        messages = {name: "".join(re.findall(r'"([^"]*)"', value)) for name, value in
                    re.findall(r"std::string_view (\w+)\s*=\s*((?:\s*\"[^\"]*\")+);", header)}
        self.assertIn("REQUEST_FAILED", messages)
        with open(os.path.join(OPTIONS.source, "README.zh-CN.md"), encoding="utf-8") as f:
            text = f.read()
        # A sentence is quoted around its blanks ("{book}"), each fixed piece as it stands.
        for name, message in messages.items():
            for piece in re.split(r"\{\w+\}|\\n", message):
                if piece.strip():
                    with self.subTest(name, piece=piece):
                        self.assertIn(piece.strip(), text)
        # The lines of the dialogue whole, their blanks as the guide writes them.
        def filled(name, **blanks):
            line = messages[name].replace("\\n", "")
            for blank, value in blanks.items():
                line = line.replace("{%s}" % blank, value)
            return line
        for line in (filled("BANNER", root="https://网站域名"),
                     filled("PARSED", title="<书名>", count="<章节数>"),
                     filled("PROGRESS_TITLE", percent="12.5", app=messages["APP_TITLE"]),
                     filled("DONE", seconds="<秒数>")):
            with self.subTest(line):
                self.assertIn(line, text)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine-prefix", required=True)
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.source = os.path.abspath(OPTIONS.source)
    OPTIONS.work = os.path.abspath(OPTIONS.work)
    OPTIONS.wine_prefix = os.path.abspath(OPTIONS.wine_prefix)
    os.makedirs(OPTIONS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
