#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Corpora for the memory benchmarks, made of the words of peers.py's corpus.

- "peers": peers.corpus(), the mixed corpus of the peer comparison (about 100 bytes per item).
- "notes": about 230 bytes of text per item: 70 % Latin notes of 20 to 46 words, 20 % Chinese
  sentences of 44 to 92 characters (three bytes each), 10 % links with a long query, each with a
  running number; the common word in about half of them, the rare word in one.
- "pages": about 2 KB per item: the same kinds, nine times longer (paragraphs of notes, pages of
  Chinese text, links followed by a copied page's worth of notes).

Printed as a table of sizes when run by itself:

    bench/peers/corpora.py --items 100000
"""

import argparse
import random
import statistics

import peers

LATIN, CJK, COMMON, RARE = peers.LATIN, peers.CJK, peers.COMMON, peers.RARE


def sized(count, scale, seed):
    rnd = random.Random(seed)
    texts = []
    for i in range(count):
        kind = rnd.random()
        if kind < 0.7:
            text = " ".join(rnd.choice(LATIN) for _ in range(rnd.randint(20, 46) * scale))
        elif kind < 0.9:
            text = "".join(rnd.choice(CJK) for _ in range(rnd.randint(44, 92) * scale))
        else:
            text = "https://www.example.org/%s/%s?id=%d&%s" % (
                rnd.choice(LATIN), rnd.choice(LATIN), rnd.randint(1, 10**6),
                "&".join("%s=%s" % (rnd.choice(LATIN), rnd.choice(LATIN)) for _ in range(12)))
            if scale > 1:
                text += "\n" + " ".join(rnd.choice(LATIN) for _ in range(38 * (scale - 1)))
        if rnd.random() < 0.5:
            text = COMMON + " " + text
        texts.append("%s #%d" % (text, i))
    texts[count // 2] += " " + RARE
    return texts


def corpus(name, count):
    if name == "peers":
        return peers.corpus(count)
    if name == "notes":
        return sized(count, 1, 23)
    if name == "pages":
        return sized(count, 9, 29)
    raise ValueError("no corpus named %r" % name)


NAMES = ("peers", "notes", "pages")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--items", type=int, default=100_000)
    args = parser.parse_args()
    for name in NAMES:
        sizes = [len(t.encode()) for t in corpus(name, args.items)]
        print("%-6s %d items: %.0f bytes of UTF-8 per item (median %d), %.1f MiB in all"
              % (name, len(sizes), statistics.mean(sizes), statistics.median(sizes),
                 sum(sizes) / 2**20))


if __name__ == "__main__":
    main()
