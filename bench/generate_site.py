#!/usr/bin/env python3
"""Writes a generated site of static pages for bench/crawl_vs_wget.sh (SITE=real
or SITE=chinese), to be served by nginx.

    generate_site.py real DIR [PAGES]      # 2,000 pages of 20-300 KB, about 100 links each
    generate_site.py chinese DIR [PAGES]   # 100,000 pages of about 1,500 Chinese characters

Page 0 is /index.html; page i lives in /docs/sN/pi.html, or for every fourth
page in /gbk/sN/pi.html, encoded in GBK (nginx labels that folder
charset=gbk). The pages form a tree (home, parent and children links), so
every page is within five clicks of the home page, as in the site of
crawl_site_server; a real-sized page adds a sidebar of 40 links and about
50 links to other pages of the site, half written relative to the page's
folder, half from the root. The text is mixed: Chinese paragraphs, English
paragraphs and code, a few characters GBK lacks on UTF-8 pages. The output
is the same for the same arguments. Every file gets its own modification
time (nginx's ETag is the time and the size, and wget2 takes a page whose
ETag it has seen as known).
"""
import os
import random
import sys
import time

# The 3,755 most common hanzi (GB2312 level 1): every one is in GBK.
HANZI = "".join(bytes([hi, lo]).decode("gb2312") for hi in range(0xB0, 0xD8) for lo in range(0xA1, 0xFF)
                if not (hi == 0xD7 and lo > 0xF9))
WORDS = ("request reply page link crawler site index server client header body charset "
         "buffer thread queue stop quota push interface token daily log memory").split()


def chinese(rng, chars):
    out = []
    while chars > 0:
        n = min(chars, rng.randint(8, 30))
        out.append("".join(rng.choices(HANZI, k=n)))
        out.append(rng.choice("，。；："))
        chars -= n + 1
    return "".join(out)


def paragraphs(rng, count, emoji):
    """A pool of paragraphs that pages take runs of."""
    pool = []
    for i in range(count):
        kind = i % 4
        if kind in (0, 1):
            text = "<p>" + chinese(rng, rng.randint(80, 400)) + "</p>\n"
        elif kind == 2:
            text = "<p>" + " ".join(rng.choices(WORDS, k=rng.randint(40, 160))) + ".</p>\n"
        else:
            lines = ["  %s = %s(%d);  // %s" % (rng.choice(WORDS), rng.choice(WORDS), rng.randint(0, 999),
                                              chinese(rng, 6)) for _ in range(rng.randint(5, 25))]
            text = "<pre><code>" + "\n".join(lines) + "</code></pre>\n"
        if emoji and i % 16 == 5:
            text = text.replace("</p>", " \U0001F600 \u2028</p>")
        pool.append(text)
    return pool


def page_dir(i):
    if i == 0:
        return ""
    return "%s/s%d" % ("gbk" if i % 4 == 3 else "docs", i % 20)


def page_path(i):
    return "/index.html" if i == 0 else "/%s/p%d.html" % (page_dir(i), i)


def link(rng, page, target):
    """Half the links from the root, half relative to the page's folder."""
    if target == 0:
        return "/"
    if rng.random() < 0.5 or page == 0:
        return page_path(target)
    here, there = page_dir(page), page_dir(target)
    name = "p%d.html" % target
    if here == there:
        return name
    return "../" * here.count("/") + "../" + there + "/" + name


def links_of(rng, i, pages, branching, extra):
    targets = [0]
    if i > 0:
        targets.append((i - 1) // branching)
    targets += range(i * branching + 1, min(i * branching + branching, pages - 1) + 1)
    if extra:
        targets += range(1, min(41, pages))  # the sidebar
        targets += [rng.randrange(1, pages) for _ in range(50)]
    return targets


def page(rng, i, args, pool):
    pages, branching, real = args
    gbk = i % 4 == 3
    head = '<!DOCTYPE html>\n<html><head><meta charset="%s"><title>第%d页 Page %d</title></head><body>\n' % (
        "gbk" if gbk else "utf-8", i, i)
    parts = [head]
    targets = links_of(rng, i, pages, branching, real)
    if real:
        size = int(20000 * (15 ** rng.random()))  # 20-300 KB, smaller pages more often
        step = max(1, size // (len(targets) + 1))
    else:
        size = 0
        step = 0
    written = len(head)
    at = rng.randrange(len(pool))
    for n, target in enumerate(targets):
        parts.append('<li><a href="%s">第%d篇 article %d</a></li>\n' % (link(rng, i, target), target, target))
        while real and written < step * (n + 1):
            text = pool[at % len(pool)]
            at += 1
            parts.append(text)
            written += len(text.encode("utf-8"))
    if not real:
        parts.append(pool[at % len(pool)])
    parts.append("</body></html>\n")
    text = "".join(parts)
    if gbk:
        return text.replace("\U0001F600 \u2028", "").encode("gbk")
    return text.encode("utf-8")


def main():
    kind, root = sys.argv[1], sys.argv[2]
    real = kind == "real"
    pages = int(sys.argv[3]) if len(sys.argv) > 3 else (2000 if real else 100000)
    branching = 5 if real else 10
    rng = random.Random(37)
    if real:
        pool = paragraphs(rng, 4000, True)
    else:
        pool = ["<p>" + chinese(rng, 1500) + "</p>\n" for _ in range(2000)]
    stamp = int(time.time())
    made = set()
    for i in range(pages):
        rng.seed(i)
        path = root + page_path(i)
        folder = os.path.dirname(path)
        if folder not in made:
            os.makedirs(folder, exist_ok=True)
            made.add(folder)
        with open(path, "wb") as out:
            out.write(page(rng, i, (pages, branching, real), pool))
        stamp -= 1
        os.utime(path, (stamp, stamp))


if __name__ == "__main__":
    main()
