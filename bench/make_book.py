#!/usr/bin/env python3
"""Writes a static book in the site's markup: ROOT/<book>/index.html and one
page per chapter, ROOT/<book>/<i>.html.

Pages use CR LF line breaks and TAB indents, as the site's pages do (its
readers remove both from the chapter list). Chapter pages are 8-20 KB of
Chinese text. Only the first POOL pages are
written; the rest are hard links to them, so that a book of 10,000 chapters
costs little to make and the server still reads one file per chapter.
"""

import argparse
import os
import random

# Common characters, so the text looks like prose to the eye and to UTF-8.
HANZI = (
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动"
    "同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自"
    "二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日"
    "那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变"
    "条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总"
    "次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指"
    "剑客风雨城门师兄弟江湖夜色灯火少年长老宗主灵气丹药"
)
PUNCT = "，，，，。。！？、；："


def sentence(rng):
    n = rng.randint(6, 24)
    return "".join(rng.choice(HANZI) for _ in range(n)) + rng.choice(PUNCT)


def paragraph(rng):
    return "".join(sentence(rng) for _ in range(rng.randint(2, 6)))


def chapter_page(rng, book_title, chapter_title, target_bytes):
    head = (
        '<!DOCTYPE html>\r\n<html>\r\n<head>\r\n\t<meta charset="utf-8">\r\n'
        f"\t<title>{chapter_title}_{book_title}</title>\r\n</head>\r\n<body>\r\n"
        f'\t<div class="bookname">\r\n\t\t<h1>{chapter_title}</h1>\r\n\t</div>\r\n'
        '\t<div id="content">'
    )
    tail = "</div>\r\n\t<div class=\"bottem\">返回目录</div>\r\n</body>\r\n</html>\r\n"
    parts = [head]
    size = len(head.encode()) + len(tail.encode())
    while size < target_bytes:
        p = "&nbsp;&nbsp;&nbsp;&nbsp;" + paragraph(rng) + "<br />\r\n<br />\r\n"
        parts.append(p)
        size += len(p.encode())
    parts.append(tail)
    return "".join(parts)


def index_page(book, book_title, titles):
    lines = [
        '<!DOCTYPE html>\r\n<html>\r\n<head>\r\n\t<meta charset="utf-8">\r\n',
        f"\t<title>{book_title}最新章节列表</title>\r\n</head>\r\n<body>\r\n",
        f'\t<div id="info">\r\n\t\t<h1>{book_title}</h1>\r\n\t\t<p>作者：佚名</p>\r\n\t</div>\r\n',
        '\t<div id="list">\r\n\t\t<dl>\r\n',
        f"\t\t\t<dt>《{book_title}》正文</dt>\r\n",
    ]
    for i, t in enumerate(titles, 1):
        lines.append(f'\t\t\t<dd><a href="/{book}/{i}.html">{t}</a></dd>\r\n')
    lines.append("\t\t</dl>\r\n\t</div>\r\n</body>\r\n</html>\r\n")
    return "".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root", help="document root of the site")
    ap.add_argument("book", help='folder of the book, of the form "12_345"')
    ap.add_argument("chapters", type=int)
    ap.add_argument("--pool", type=int, default=1000, help="distinct chapter pages")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    folder = os.path.join(args.root, args.book)
    os.makedirs(folder, exist_ok=True)
    book_title = "测试之书" + args.book
    titles = [f"第{i}章 {sentence(rng)[:-1]}" for i in range(1, args.chapters + 1)]
    for i in range(1, args.chapters + 1):
        path = os.path.join(folder, f"{i}.html")
        if os.path.exists(path):
            os.remove(path)
        if i <= args.pool:
            target = rng.randint(8 * 1024, 20 * 1024)
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(chapter_page(rng, book_title, titles[i - 1], target))
        else:
            os.link(os.path.join(folder, f"{(i - 1) % args.pool + 1}.html"), path)
    with open(os.path.join(folder, "index.html"), "w", encoding="utf-8", newline="") as f:
        f.write(index_page(args.book, book_title, titles))


if __name__ == "__main__":
    main()
