#!/usr/bin/python3
"""Proxies and the system's settings: the reader's proxy from the variables
curl and wget read (natively), or from the Wine prefix's registry as Internet
Options writes it (quenlow.exe); proxies that fail in each way, and proxies
that ask for a password (Basic, SOCKS, Digest, NTLM). Each real proxy's own
log shows the tunnels it opened.

    proxy_test.py --source DIR --work DIR [harness options] [unittest names]
"""

import os
import sys

import harness
from harness import (REQUEST_FAILED, WHY_BAD_RESPONSE_OR_PROXY, WHY_CERTIFICATE,
                     WHY_PROXY_CANNOT_REACH_SITE, WHY_PROXY_CERTIFICATE, WHY_PROXY_PASSWORD,
                     WHY_PROXY_REFUSED, WHY_REFUSED, WHY_REFUSED_OR_PROXY,
                     WHY_TIMED_OUT_5_OR_PROXY, AuthProxy, ClosingProxy, ForgingProxy,
                     GarbageProxy, Microsocks, PacServer, ProxyTestBase, SilentProxy, Tinyproxy,
                     TunnelingHttpsProxy, UntrustedProxy, WineSettingsTest, free_port,
                     set_wine_proxy)

FAILED = "解析中，请稍后......\n" + REQUEST_FAILED


class ProxyTest(ProxyTestBase):
    """The reader's proxy from the variables curl and wget read."""

    DIR_PREFIX = "quenlow_e2e_proxy_"

    def setUp(self):
        if harness.under_wine():
            self.skipTest("quenlow.exe takes Windows's proxy settings (WineProxyTest)")
        super().setUp()

    def test_book_through_each_kind_of_proxy(self):
        site = "127.0.0.1:%d" % harness.PORT
        http_secret = "%s:%s@" % (self.USER, self.PASSWORD)
        socks_secret = "%s:%s@" % (self.USER, self.ENCODED_SOCKS_PASSWORD)
        cases = [
            ("tinyproxy", lambda f: Tinyproxy(f), "https_proxy", "http://127.0.0.1:PORT"),
            ("tinyproxy, no scheme", lambda f: Tinyproxy(f), "HTTPS_PROXY", "127.0.0.1:PORT"),
            ("tinyproxy with a password", lambda f: Tinyproxy(f, (self.USER, self.PASSWORD)),
             "https_proxy", "http://" + http_secret + "127.0.0.1:PORT"),
            ("microsocks", lambda f: Microsocks(f, self.USER, self.SOCKS_PASSWORD), "all_proxy",
             "socks5://" + socks_secret + "127.0.0.1:PORT"),
            ("microsocks, the proxy resolves", lambda f: Microsocks(f, self.USER, self.SOCKS_PASSWORD),
             "ALL_PROXY", "socks5h://" + socks_secret + "127.0.0.1:PORT"),
        ]
        for name, make, variable, address in cases:
            with self.subTest(name):
                self.serve()
                proxy = self.start(make(self.folder(name.replace(" ", "_").replace(",", ""))))
                run = self.run_with("1_4", {variable: address.replace("PORT", str(proxy.port))})
                self.stop_site()
                self.assert_whole_book(run, "1_4")
                # One connection carried the run (curl keeps it), through the proxy.
                self.assertEqual(proxy.tunnels(), [site], proxy.log())
                for secret in (self.PASSWORD, self.SOCKS_PASSWORD, self.ENCODED_SOCKS_PASSWORD):
                    self.assertNotIn(secret, run.raw + run.stderr)
                if harness.OPTIONS.show_headers:
                    sys.stderr.write("\n%s log:\n%s" % (name, proxy.log()))
                os.remove(self.path("1_4"))

    def test_no_proxy_bypasses_the_proxy(self):
        self.serve()
        proxy = self.start(Tinyproxy(self.folder("tinyproxy")))
        address = proxy.address()
        cases = [
            {"https_proxy": address, "no_proxy": "127.0.0.1"},
            {"all_proxy": address, "NO_PROXY": "example.com,127.0.0.1"},
            {"https_proxy": address, "no_proxy": "*"},
            # curl's own rules: address ranges, blanks, an empty lower-case name.
            {"https_proxy": address, "no_proxy": "127.0.0.0/8"},
            {"https_proxy": address, "no_proxy": "other.test 127.0.0.1"},
            {"https_proxy": address, "no_proxy": "", "NO_PROXY": "127.0.0.1"},
        ]
        for variables in cases:
            with self.subTest(variables):
                self.assert_whole_book(self.run_with("1_3", variables), "1_3")
                os.remove(self.path("1_3"))
        self.assertEqual(proxy.tunnels(), [])

    def test_empty_lower_case_variable_leaves_the_upper_case_one(self):
        # As curl reads them: an empty https_proxy is no proxy, HTTPS_PROXY is.
        self.serve()
        proxy = self.start(Tinyproxy(self.folder("tinyproxy")))
        run = self.run_with("1_3", {"https_proxy": "", "HTTPS_PROXY": proxy.address()})
        self.assert_whole_book(run, "1_3")
        self.assertEqual(proxy.tunnels(), ["127.0.0.1:%d" % harness.PORT], proxy.log())

    def test_each_failure_names_the_party_that_can_have_failed(self):
        # The site is down where curl goes direct, so only a reason that
        # blames the proxy alone would be untrue.
        tiny = self.start(Tinyproxy(self.folder("tinyproxy")))
        socks = self.start(Microsocks(self.folder("microsocks"), self.USER, self.SOCKS_PASSWORD))
        misbehaving = {kind.__name__: self.start(kind())
                       for kind in (SilentProxy, GarbageProxy, ClosingProxy, UntrustedProxy)}
        cases = [
            ("no_proxy as an address range", False,
             {"https_proxy": tiny.address(), "no_proxy": "127.0.0.0/8"}, WHY_REFUSED_OR_PROXY),
            ("no_proxy with blanks", False,
             {"https_proxy": tiny.address(), "no_proxy": "other.test 127.0.0.1"},
             WHY_REFUSED_OR_PROXY),
            ("no_proxy empty, NO_PROXY set", False,
             {"https_proxy": tiny.address(), "no_proxy": "", "NO_PROXY": "127.0.0.1"},
             WHY_REFUSED_OR_PROXY),
            ("no answer to CONNECT", True,
             {"https_proxy": misbehaving["SilentProxy"].address()}, WHY_TIMED_OUT_5_OR_PROXY),
            ("garbage for CONNECT", True,
             {"https_proxy": misbehaving["GarbageProxy"].address()}, WHY_BAD_RESPONSE_OR_PROXY),
            ("closed on CONNECT", True,
             {"https_proxy": misbehaving["ClosingProxy"].address()}, WHY_BAD_RESPONSE_OR_PROXY),
            ("an https:// proxy's own certificate", True,
             {"https_proxy": misbehaving["UntrustedProxy"].address()}, WHY_PROXY_CERTIFICATE),
            ("SOCKS without a password", True,
             {"all_proxy": "socks5h://127.0.0.1:%d" % socks.port}, WHY_PROXY_PASSWORD),
            ("SOCKS with a wrong password", True,
             {"all_proxy": "socks5://%s:wrong@127.0.0.1:%d" % (self.USER, socks.port)},
             WHY_PROXY_PASSWORD),
        ]
        for name, site_up, variables, why in cases:
            with self.subTest(name):
                if site_up and not self.site:
                    self.serve()
                out = self.run_until_failed_attempt("1_3", variables)
                self.assertTrue(out.endswith(FAILED + why), out)
                self.assertNotIn("wrong", out)
        # curl went direct wherever no_proxy said so; nothing reached the site
        # through a misbehaving proxy.
        self.assertNotIn("CONNECT 127.0.0.1:%d " % harness.PORT, tiny.log())
        self.assertEqual(socks.tunnels(), [])
        for name, proxy in misbehaving.items():
            self.assertGreaterEqual(proxy.connections, 1, name)

    def test_https_proxy_is_checked_against_the_built_in_roots(self):
        # Built with the test CA alone, the program trusts a proxy with its
        # certificate, as it trusts the site, and no other (the
        # UntrustedProxy case above).
        self.serve()
        proxy = self.start(TunnelingHttpsProxy())
        self.assert_whole_book(self.run_with("1_3", {"https_proxy": proxy.address()}), "1_3")
        self.assertEqual(proxy.tunnels, ["127.0.0.1:%d" % harness.PORT])

    def test_failing_proxy_is_a_failed_attempt(self):
        self.serve()
        dead = free_port()
        forging = self.start(ForgingProxy())
        tiny = self.start(Tinyproxy(self.folder("tinyproxy"), (self.USER, self.PASSWORD)))
        socks = self.start(Microsocks(self.folder("microsocks"), self.USER, self.SOCKS_PASSWORD))
        cases = [
            # curl cannot tell a refused proxy from a refused site (no_proxy is its call).
            ("refused", "http://127.0.0.1:%d" % dead, WHY_REFUSED_OR_PROXY),
            ("its own certificate", forging.address(), WHY_CERTIFICATE),
            ("no password for it", tiny.address(), WHY_PROXY_PASSWORD),
            # tinyproxy answers a wrong password with a refusal, not with 407.
            ("wrong password", "http://%s:wrong@127.0.0.1:%d" % (self.USER, tiny.port),
             WHY_PROXY_REFUSED),
            ("wrong SOCKS password", "socks5h://%s:wrong@127.0.0.1:%d" % (self.USER, socks.port),
             None),
        ]
        for name, address, why in cases:
            with self.subTest(name):
                out = self.run_until_failed_attempt("1_3", {"https_proxy": address})
                self.assertIn(FAILED + "原因：", out)
                self.assertTrue(out.endswith(why) if why else "代理" in out[out.index(FAILED):], out)
                self.assertNotIn("wrong", out)
                self.assertFalse(os.path.exists(self.path("1_3")))
        # The forged tunnel was opened, and not one byte of a request went into it.
        self.assertGreaterEqual(forging.connects, 1)
        self.assertEqual(forging.received, b"")
        # Both password cases asked tinyproxy, which opened nothing for them: the
        # wrong password twice, since the password goes only to a proxy that
        # asked for it (and said how).
        self.assertEqual(tiny.log().count("CONNECT 127.0.0.1:%d " % harness.PORT), 3, tiny.log())
        self.assertEqual(tiny.tunnels(), [])
        self.assertEqual(socks.tunnels(), [])
        if harness.OPTIONS.show_headers:
            sys.stderr.write("\ntinyproxy asking for a password:\n%s\nmicrosocks:\n%s"
                             % (tiny.log(), socks.log()))


class WineProxyTest(WineSettingsTest, ProxyTestBase):
    """quenlow.exe takes the proxy from the Wine prefix's registry, written as
    Internet Options writes it."""

    DIR_PREFIX = "quenlow_e2e_wine_proxy_"

    def setUp(self):
        if not harness.under_wine():
            self.skipTest("Windows's proxy settings: quenlow.exe under Wine")
        super().setUp()

    def test_registry_proxy_and_its_bypass_list(self):
        self.serve()
        proxy = self.start(Tinyproxy(self.folder("tinyproxy")))
        manual = "http=127.0.0.1:9;https=127.0.0.1:%d" % proxy.port
        pac = self.start(PacServer('function FindProxyForURL(url, host) {\n'
                                   '  if (host == "localhost") return "PROXY 127.0.0.1:%d; DIRECT";\n'
                                   '  return "DIRECT";\n}\n' % proxy.port))
        script = "http://127.0.0.1:%d/proxy.pac" % pac.port
        site = "localhost:%d" % harness.PORT
        cases = [
            ("per-scheme proxy", dict(proxy=manual, bypass="*.example.org;10.*"), [site]),
            ("<local> bypasses a name without a dot", dict(proxy=manual, bypass="<local>"), []),
            ("a wildcard bypasses", dict(proxy=manual, bypass="*.example.org;LOCAL*"), []),
            # The manual proxy is a dead port: the script's answer comes first.
            ("setup script", dict(proxy="127.0.0.1:9", script=script), [site]),
        ]
        for name, settings, tunnels in cases:
            with self.subTest(name):
                set_wine_proxy(self, **settings)
                before = len(proxy.tunnels())
                self.assert_whole_book(self.run_with("1_3", {}), "1_3")
                self.assertEqual(proxy.tunnels()[before:], tunnels, proxy.log())
                os.remove(self.path("1_3"))
        if harness.OPTIONS.show_headers:
            sys.stderr.write("\ntinyproxy log (Wine registry):\n%s" % proxy.log())

    def test_registry_proxy_that_shows_its_own_certificate_is_refused(self):
        self.serve()
        forging = self.start(ForgingProxy())
        set_wine_proxy(self, proxy="https=127.0.0.1:%d" % forging.port)
        out = self.run_until_failed_attempt("1_3", {})
        self.assertTrue(out.endswith(FAILED + WHY_CERTIFICATE), out)
        self.assertGreaterEqual(forging.connects, 1)
        self.assertEqual(forging.received, b"")

    def test_each_registry_proxy_failure_names_the_party_that_can_have_failed(self):
        # Windows's settings name no https:// proxy and speak SOCKS4 without a
        # password: those cases are the environment's (ProxyTest).
        misbehaving = {kind.__name__: self.start(kind())
                       for kind in (SilentProxy, GarbageProxy, ClosingProxy)}
        dead = free_port()
        cases = [
            ("refused", False, dict(proxy="https=127.0.0.1:%d" % dead), WHY_REFUSED_OR_PROXY),
            # A bypassed site is reached directly, and down: the site's alone.
            ("bypassed, the site down", False,
             dict(proxy="https=127.0.0.1:%d" % dead, bypass="<local>;%s" % harness.OPTIONS.host),
             WHY_REFUSED),
            ("no answer to CONNECT", True,
             dict(proxy="https=127.0.0.1:%d" % misbehaving["SilentProxy"].port),
             WHY_TIMED_OUT_5_OR_PROXY),
            ("garbage for CONNECT", True,
             dict(proxy="https=127.0.0.1:%d" % misbehaving["GarbageProxy"].port),
             WHY_BAD_RESPONSE_OR_PROXY),
            ("closed on CONNECT", True,
             dict(proxy="https=127.0.0.1:%d" % misbehaving["ClosingProxy"].port),
             WHY_BAD_RESPONSE_OR_PROXY),
        ]
        for name, site_up, settings, why in cases:
            with self.subTest(name):
                if site_up and not self.site:
                    self.serve()
                set_wine_proxy(self, **settings)
                out = self.run_until_failed_attempt("1_3", {})
                self.assertTrue(out.endswith(FAILED + why), out)
        for name, proxy in misbehaving.items():
            self.assertGreaterEqual(proxy.connections, 1, name)


class ProxyCannotReachSiteTest(WineSettingsTest, ProxyTestBase):
    """A proxy that answers CONNECT with a server error: the reason names both."""

    DIR_PREFIX = "quenlow_e2e_proxy_unreached_"

    def test_proxy_that_cannot_reach_the_site_names_both(self):
        # Nothing listens on the site's port: tinyproxy answers "500 Unable to connect".
        tiny = self.start(Tinyproxy(self.folder("tinyproxy")))
        variables = {"https_proxy": tiny.address()}
        if harness.under_wine():
            set_wine_proxy(self, proxy="https=127.0.0.1:%d" % tiny.port)
            variables = {}
        out = self.run_until_failed_attempt("1_3", variables)
        self.assertTrue(out.endswith(FAILED + WHY_PROXY_CANNOT_REACH_SITE), out)
        self.assertIn("CONNECT %s:%d " % (harness.OPTIONS.host, harness.PORT), tiny.log())
        self.assertEqual(tiny.tunnels(), [])


class ProxyLogonTest(WineSettingsTest, ProxyTestBase):
    """Proxies that ask for Digest or NTLM: the user and password of the
    proxy's address (the variables on Linux; Windows's proxy setting under
    Wine)."""

    DIR_PREFIX = "quenlow_e2e_proxy_logon_"

    def use(self, proxy, secret):
        if harness.under_wine():
            set_wine_proxy(self, proxy="https=%s127.0.0.1:%d" % (secret, proxy.port))
            return {}
        return {"https_proxy": "http://%s127.0.0.1:%d" % (secret, proxy.port)}

    def test_digest_proxy(self):
        if harness.under_wine():
            self.skipTest("curl's Digest on Windows is SSPI's WDigest, which Wine lacks (see README)")
        self.serve()
        proxy = self.start(AuthProxy("Digest", self.USER, self.PASSWORD))
        site = "%s:%d" % (harness.OPTIONS.host, harness.PORT)
        run = self.run_with("1_3", self.use(proxy, "%s:%s@" % (self.USER, self.PASSWORD)))
        self.assert_whole_book(run, "1_3")
        self.assertEqual(proxy.tunnels, [site])
        self.assertEqual(proxy.wrong, 0)
        self.assertNotIn(self.PASSWORD, run.raw + run.stderr)
        os.remove(self.path("1_3"))
        for name, secret, wrong in (("wrong password", self.USER + ":wrong@", True),
                                    ("no password", "", False)):
            with self.subTest(name):
                before = proxy.wrong
                out = self.run_until_failed_attempt("1_3", self.use(proxy, secret))
                self.assertTrue(out.endswith(REQUEST_FAILED + WHY_PROXY_PASSWORD), out)
                self.assertNotIn("wrong", out)
                self.assertEqual(proxy.wrong > before, wrong)
                self.assertEqual(proxy.tunnels, [site])
                self.assertFalse(os.path.exists(self.path("1_3")))

    def test_ntlm_proxy(self):
        if harness.under_wine():
            self.skipTest("Wine's NTLM needs Samba's ntlm_auth and a domain logon (see README)")
        self.serve()
        proxy = self.start(AuthProxy("NTLM", self.USER, self.PASSWORD))
        run = self.run_with("1_3", self.use(proxy, "%s:%s@" % (self.USER, self.PASSWORD)))
        self.assert_whole_book(run, "1_3")
        self.assertEqual(proxy.tunnels, ["%s:%d" % (harness.OPTIONS.host, harness.PORT)])
        self.assertEqual(proxy.wrong, 0)


if __name__ == "__main__":
    harness.main()
