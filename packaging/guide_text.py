#!/usr/bin/python3
"""Turns the reader's guide (README.zh-CN.md) into the plain text shipped with
the packages.

    guide_text.py SOURCE OUTPUT --version X.Y.Z --site HOST --package NAME [--windows]

Only the Markdown the guide uses is understood: "#" headings, "- " list items,
fenced blocks and `inline code`. Under the title come the version and the site
the package is built for, and the guide's placeholders (PLACEHOLDERS) become
that site, package and version: no example names another site. A "##" section whose next line is CLONE_ONLY is for
readers of the sources (building it) and is left out. Paragraphs are wrapped for an 80-column
window, counting CJK characters as two columns. With --windows the text gets a
UTF-8 byte-order mark and CR LF line breaks, so Notepad on any Windows shows it
right; without, it is plain UTF-8 with LF.
"""

import argparse
import re
import unicodedata

WIDTH = 78
# No line may start with these (closing punctuation stays with what it closes).
NO_LINE_START = set("，。、；：？！）」』”’》〉…%,.;:?!)]")
# No line may end with these.
NO_LINE_END = set("（「『“‘《〈([")
CLONE_ONLY = "<!-- clone only -->"
# What stands for the site, its package and the version in the repository's
# guide, longest first; none of them may be left in a package's guide.
PLACEHOLDERS = ("quenlow-网站域名", "网站域名", "Quenlow 版本号", "-版本号-", "_版本号_")


def fill_in(text, version, site, package):
    values = {"quenlow-网站域名": package, "网站域名": site,
              "Quenlow 版本号": "Quenlow " + version, "-版本号-": "-%s-" % version,
              "_版本号_": "_%s_" % version}
    for placeholder in PLACEHOLDERS:
        text = text.replace(placeholder, values[placeholder])
    return text


def columns(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def tokens(text):
    """Units a line may break between: `inline code` (a file name or an
    address, never broken; its backticks dropped), runs of ASCII non-blanks,
    single other characters, and blanks."""
    return [code or other for code, other in
            re.findall(r"`([^`]*)`|([!-~]+| +|[^!-~ ])", text)]


def wrap(text, indent="", hanging=""):
    lines, line = [], indent
    for token in tokens(text):
        if token.isspace():
            if line.strip():
                line += " "
            continue
        fits = columns(line) + columns(token) <= WIDTH
        keep = token[0] in NO_LINE_START or (line and line[-1] in NO_LINE_END)
        if fits or keep or not line.strip():
            line += token
            continue
        lines.append(line.rstrip())
        line = hanging + token
    lines.append(line.rstrip())
    return lines


def convert(markdown, version, site, package):
    out = []
    in_block = False
    skipping = False
    lines = markdown.splitlines()
    for i, raw in enumerate(lines):
        if raw.startswith("## ") and not in_block:
            skipping = i + 1 < len(lines) and lines[i + 1].strip() == CLONE_ONLY
        if skipping:
            continue
        raw = fill_in(raw, version, site, package)
        if raw.startswith("```"):
            in_block = not in_block
            continue
        if in_block:
            out.append("    " + raw if raw else "")
        elif raw.startswith("# "):
            out += [raw[2:], "版本 " + version, "适用网站 https://%s/" % site]
        elif raw.startswith("## "):
            out.append(raw[3:])
        elif raw.startswith("- "):
            out += wrap(raw[2:], "• ", "  ")
        elif raw:
            out += wrap(raw)
        else:
            out.append("")
    text = "\n".join(out).rstrip("\n") + "\n"
    left = [p for p in PLACEHOLDERS if p in text]
    if left:
        raise SystemExit("guide_text.py: placeholders left in the guide: " + ", ".join(left))
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("output")
    parser.add_argument("--version", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--windows", action="store_true")
    options = parser.parse_args()
    with open(options.source, encoding="utf-8") as f:
        text = convert(f.read(), options.version, options.site, options.package)
    if options.windows:
        data = b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode()
    else:
        data = text.encode()
    with open(options.output, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
