#!/usr/bin/python3
"""Trust: quenlow built as releases are, without CA_BUNDLE, trusts the
system's roots: on Linux the CA bundle the system's libcurl reads (here a
private mount namespace in which /etc/ssl/certs holds the test CA alone),
under Wine the prefix's root store (the test CA added for the test and taken
out after).

    trust_test.py --source DIR --work DIR [harness options] [unittest names]
"""

import os
import re
import shutil
import subprocess

import harness
from harness import (REQUEST_FAILED, WHY_CERTIFICATE, ProxyTestBase, Tinyproxy, WineSettingsTest,
                     expected_dialogue, set_wine_proxy, site_text)


class SystemRootsTest(WineSettingsTest, ProxyTestBase):
    DIR_PREFIX = "quenlow_e2e_system_roots_"

    def setUp(self):
        super().setUp()
        self.exe = harness.system_roots_exe()
        self.store = None
        if harness.under_wine():
            # Every test starts with the test CA unknown to the system.
            harness.remove_test_ca_from_wine_root_store()

    def trust_the_test_ca(self):
        if harness.under_wine():
            harness.add_to_wine_root_store(self)
            self.store = "wine"
        else:
            self.store = self.linux_store()

    def linux_store(self):
        """A folder of the test's own to stand in for /etc/ssl/certs: the test
        CA as the system's bundle, and under its hash for a CA folder."""
        folder = self.folder("system-store")
        shutil.copy(os.path.join(harness.CERTS, "ca.pem"),
                    os.path.join(folder, "ca-certificates.crt"))
        subprocess.run(["openssl", "rehash", folder], check=True, capture_output=True)
        return folder

    def program(self):
        if self.store and not harness.under_wine():
            # Its own mounts: the machine's /etc/ssl/certs is never touched.
            return ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /etc/ssl/certs && exec "$@"',
                    self.store, self.exe]
        return [*harness.OPTIONS.exe_runner, self.exe]

    def main_requests(self):
        return int(re.search(r"^main requests (\d+)$", site_text("/_stats"), re.M).group(1))

    def test_the_test_ca_is_trusted_once_the_system_trusts_it(self):
        self.serve()
        before = self.main_requests()
        out = self.run_until_failed_attempt("1_3", {})
        self.assertTrue(out.endswith(REQUEST_FAILED + WHY_CERTIFICATE), out)
        self.assertEqual(self.main_requests(), before + 1)  # its own request only
        self.trust_the_test_ca()
        self.assert_whole_book(self.run_with("1_3", {}), "1_3")

    def test_a_server_of_another_ca_is_refused_before_any_request(self):
        # The site's first connection shows the other CA's certificate: refused,
        # then the whole book on the next. Directly, then through tinyproxy.
        self.trust_the_test_ca()
        proxy = self.start(Tinyproxy(self.folder("tinyproxy")))
        site = "%s:%d" % (harness.OPTIONS.host, harness.PORT)
        for through_proxy in (False, True):
            with self.subTest(through_proxy=through_proxy):
                variables = {}
                if through_proxy and harness.under_wine():
                    set_wine_proxy(self, proxy="https=127.0.0.1:%d" % proxy.port)
                elif through_proxy:
                    variables["https_proxy"] = proxy.address()
                self.serve("--untrusted-first", "1")
                try:
                    run = self.run_with("1_3", variables)
                    self.assert_whole_book(run, "1_3", expected_dialogue(
                        "1_3", between=REQUEST_FAILED + WHY_CERTIFICATE))
                    # The index and three chapters, then this count: nothing
                    # reached the site over the untrusted connection.
                    self.assertEqual(self.main_requests(), 4 + 1)
                    self.assertEqual(proxy.tunnels(), [site, site] if through_proxy else [])
                finally:
                    self.stop_site()
                    if os.path.exists(self.path("1_3")):
                        os.remove(self.path("1_3"))


if __name__ == "__main__":
    harness.main()
