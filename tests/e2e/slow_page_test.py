#!/usr/bin/python3
"""Pages that take long: one that keeps coming on a slow line is fetched
once, however long it takes, and so is a redirect whose body comes so; one
that trickles in below the rate floor is cut and fetched again. Each case takes the wall time it describes, so they
have a suite of their own.

    slow_page_test.py --source DIR --work DIR [harness options] [unittest names]
"""

import harness
from harness import (REQUEST_FAILED, WHY_TOO_SLOW, SiteTest, after_chapter_line,
                     expected_dialogue, site_text)

# The floor's window, as the program keeps it (SLOW_WINDOW_S).
SLOW_WINDOW_S = 20


def requests_for(path):
    return [block for block in site_text("/_headers").split("\n\n")
            if block.startswith("GET %s\n" % path)]


class SlowPageTest(SiteTest):

    DIR_PREFIX = "quenlow_e2e_slow_"

    def test_page_that_keeps_coming_for_80_seconds_is_fetched_once(self):
        # 300 bytes a second, a piece every second, for 80 seconds: more than
        # any wait, and more than a minute in all.
        self.serve("--fault", "/1_2/2.html=paced:1", "--paced-seconds", "80")
        run = self.run_book("1_2")
        self.assert_whole_book(run, "1_2")
        self.assertGreaterEqual(run.seconds, 80)
        self.assertEqual(len(requests_for("/1_2/2.html")), 1)

    def test_redirect_whose_body_comes_slowly_is_followed(self):
        # 2,000 bytes at 200 bytes a second: ten seconds, twice the wait for data.
        self.serve("--fault", "/1_2/2.html=redirect-slow:1")
        run = self.run_book("1_2")
        self.assert_whole_book(run, "1_2")
        self.assertGreaterEqual(run.seconds, 10)
        # Asked once, and followed once (the site records the path alone).
        self.assertEqual(len(requests_for("/1_2/2.html")), 2)

    def test_page_that_trickles_in_is_cut_and_fetched_again(self):
        # 4 bytes a second: never still for the wait, far below the floor.
        self.serve("--fault", "/1_2/2.html=trickle:1")
        run = self.run_book("1_2")
        want = expected_dialogue("1_2")
        at = after_chapter_line(want, "1_2", 2)
        self.assert_whole_book(run, "1_2", want[:at] + REQUEST_FAILED + WHY_TOO_SLOW + want[at:])
        self.assertGreaterEqual(run.seconds, SLOW_WINDOW_S)
        self.assertEqual(len(requests_for("/1_2/2.html")), 2)


if __name__ == "__main__":
    harness.main()
