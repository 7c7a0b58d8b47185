#!/usr/bin/python3
"""The program in a real terminal (tmux): window title, single key, no echo,
the terminal's settings given back, a terminal left non-blocking, Ctrl-Z.

Under Wine this is Wine's console drawing on the terminal: what Windows
shows is not proven, only that the console calls work and the text is right.

    terminal_test.py --source DIR --work DIR [harness options] [unittest names]
"""

import os
import shlex
import shutil
import subprocess
import tempfile
import time

import harness
from harness import APP_TITLE, PROMPT, Site, TerminalTestBase, Tmux, expected, root

KEY_PROMPT = "请按任意键开始下载......"
EXIT_PROMPT = "请按任意键退出......"


class TerminalTest(TerminalTestBase):
    def setUp(self):
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed")
        self.dir = tempfile.mkdtemp(prefix="quenlow_tty_")
        self.addCleanup(shutil.rmtree, self.dir, True)
        site = Site()
        self.addCleanup(site.stop)
        self.open_shell("bash --norc --noprofile")
        self.program = " ".join(shlex.quote(word) for word in harness.program_command())

    def open_shell(self, shell):
        """A terminal with a clean environment running `shell`, in place of the last one."""
        if self.term:
            self.term.kill()
        # Wine's console draws in the terminal's character set: it needs a UTF-8 locale.
        wine_env = ("LANG=C.UTF-8 HOME=%s " % shlex.quote(os.environ["HOME"])
                    if harness.under_wine() else "")
        self.term = Tmux(self.dir, "env -i TERM=screen PATH=/usr/bin:/bin %s%s" % (wine_env, shell))
        self.addCleanup(self.term.kill)

    def start(self, before=""):
        """Runs the program in the shell, the terminal settings saved around it."""
        self.term.line("PS1='$ '; cd %s; stty -g > before; %s%s; echo exit=$?; stty -g > after"
                       % (self.dir, before, self.program))

    def settings_file(self, name):
        """What `stty -g` wrote to `name`, once it has written its whole line."""
        path = os.path.join(self.dir, name)
        deadline = time.monotonic() + 10
        text = ""
        while not text.endswith("\n") and time.monotonic() < deadline:
            time.sleep(0.05)
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read()
        self.assertTrue(text.endswith("\n"), "%s: %r" % (name, text))
        return text

    def book_file(self):
        with open(os.path.join(self.dir, expected("1_3", "file_name").decode()), "rb") as f:
            return f.read()

    def test_title_single_key_no_echo_and_terminal_restored(self):
        self.start()
        self.wait_for(PROMPT.rstrip())  # a trailing blank is not always a drawn cell
        self.assertEqual(self.term.title(), APP_TITLE)
        self.term.line("%s/1_3/" % root())
        self.wait_for(KEY_PROMPT)
        self.still_waiting("1/3 ")
        self.assertFalse(os.path.exists(os.path.join(self.dir, expected("1_3", "file_name").decode())))
        self.term.keys("-l", "q")  # one key, no Enter
        screen = self.wait_for(EXIT_PROMPT)
        self.assertIn(expected("1_3", "1").decode().split("\n")[2], screen)  # starts with U+3000
        self.assertEqual(self.term.title(), "[100.0%]" + APP_TITLE)
        after_prompt = screen[screen.index(KEY_PROMPT):]
        self.assertNotIn("q", after_prompt.splitlines()[1])
        self.term.keys("Up")  # an arrow key: several bytes
        screen = self.wait_for("exit=0")
        self.assertNotIn("[A", screen)
        self.wait_for("$ ")
        self.assertEqual(self.settings_file("after"), self.settings_file("before"))

    def still_waiting(self, not_yet):
        """The program waits at its prompt: natively, it is seen blocked reading
        its terminal, where one that went on without input never is; then
        nothing past the prompt has come. Under Wine the program waits on Wine's
        console, which shows nothing of the kind: there each key typed must
        answer its own prompt, which the shell checks at the end."""
        if not harness.under_wine():
            program = self.term.shell_children()[-1]
            deadline = time.monotonic() + 30
            while not harness.blocked_on_input(program):
                self.assertLess(time.monotonic(), deadline, "never blocked on its input")
                time.sleep(0.05)
        screen = self.term.screen()
        self.assertNotIn(not_yet, screen)
        self.assertNotRegex(screen, r"exit=\d")

    def test_non_blocking_terminal_still_waits_at_every_prompt(self):
        # An earlier program left the terminal's open file non-blocking; the
        # shell shares it with the program.
        self.start("python3 -c 'import fcntl, os; "
                   "fcntl.fcntl(0, fcntl.F_SETFL, fcntl.fcntl(0, fcntl.F_GETFL) | os.O_NONBLOCK)'; ")
        self.wait_for(PROMPT.rstrip())
        if not harness.under_wine():
            self.assertTrue(self.program_input_non_blocking())
        self.still_waiting("输入已结束")
        # A line typed is read and answered: the input had not ended.
        self.term.line("wrong")
        self.wait_for("输入的链接不合法，请重新输入！")
        self.still_waiting("输入已结束")
        self.term.line("%s/1_3/" % root())
        self.wait_for(KEY_PROMPT)
        self.still_waiting("1/3 ")
        self.term.keys("-l", "q")
        self.wait_for(EXIT_PROMPT)
        self.still_waiting("never shown")
        self.term.keys("-l", "q")
        self.wait_for("exit=0")
        self.assertEqual(self.book_file(), expected("1_3", "book"))
        # Every key answered its own prompt: none was left for the shell.
        screen = self.wait_for("$ ")
        self.assertEqual(screen.rstrip().splitlines()[-1], "$")

    def test_ctrl_z_at_the_key_prompt_gives_the_shell_its_terminal_back(self):
        if harness.under_wine():
            self.skipTest("a Windows console has no job control: Ctrl-Z is a key there")
        # bash puts its own terminal settings back when a job stops, dash does
        # not: only dash shows what the stopped program left behind.
        for shell in ("bash --norc --noprofile", "dash -i"):
            with self.subTest(shell=shell):
                if not shell.startswith("bash"):
                    self.open_shell(shell)
                for name in os.listdir(self.dir):
                    if name in ("before", "stopped", "after") or name.endswith(".txt"):
                        os.remove(os.path.join(self.dir, name))
                self.ctrl_z_then_fg()

    def ctrl_z_then_fg(self):
        shell_title = "shell title"
        self.term.line("printf '\\033]2;%s\\033\\\\'" % shell_title)
        self.wait_for_title(shell_title)
        self.term.line("PS1='$ '; cd %s; stty -g > before; %s" % (self.dir, self.program))
        self.wait_for(PROMPT.rstrip())
        self.term.line("%s/1_3/" % root())
        self.wait_for(KEY_PROMPT)
        self.wait_for_key_mode(True)
        self.assertEqual(self.term.title(), APP_TITLE)
        self.term.keys("C-z")
        self.wait_for("Stopped")
        # Stopped, the shell has its terminal and its title back.
        self.wait_for_title(shell_title)
        self.term.line("stty -g > stopped")
        self.assertEqual(self.settings_file("stopped"), self.settings_file("before"))
        self.term.line("fg")
        # The shell names the job once the line is taken: the key mode seen
        # from then on is the program's, not the shell's line editor's.
        self.wait_for("$ fg\n" + self.program.split()[0])
        self.wait_for_key_mode(True)
        # Continued: our title again, and the prompt shown again below the shell's lines.
        self.wait_for_title(APP_TITLE)
        deadline = time.monotonic() + 10
        while (KEY_PROMPT not in self.term.screen().rsplit("$ fg\n", 1)[-1]
               and time.monotonic() < deadline):
            time.sleep(0.05)
        self.assertIn(KEY_PROMPT, self.term.screen().rsplit("$ fg\n", 1)[-1])
        self.term.keys("-l", "q")  # one key
        self.wait_for(EXIT_PROMPT)
        self.assertEqual(self.book_file(), expected("1_3", "book"))
        self.term.keys("-l", "q")
        # Typed before the program is gone, the next line would be taken as the
        # rest of that key.
        deadline = time.monotonic() + 30
        while self.term.shell_children() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.term.line("echo exit=$?; stty -g > after")
        self.wait_for("exit=0")
        self.assertEqual(self.settings_file("after"), self.settings_file("before"))

    def wait_for_key_mode(self, on, timeout=30):
        tty = self.term.show("#{pane_tty}")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            settings = subprocess.run(["stty", "-F", tty, "-a"], capture_output=True).stdout.decode()
            if ("-icanon" in settings.split()) == on:
                return
            time.sleep(0.05)
        self.fail("the terminal never went %s key mode" % ("into" if on else "out of"))

    def program_input_non_blocking(self):
        """Whether the program's standard input is open non-blocking (from /proc)."""
        for pid in self.term.shell_children():
            with open("/proc/%s/fdinfo/0" % pid) as f:
                for line in f:
                    if line.startswith("flags:"):
                        return int(line.split()[1], 8) & os.O_NONBLOCK != 0
        self.fail("no program found under the shell")


if __name__ == "__main__":
    harness.main()
