#!/usr/bin/env python3
"""Generates engine/scrambler/sec_tables.h: the scrambler's fixed constants.

Every archive and save file depends on these values. The seed is fixed, so a
rerun reproduces the checked-in header byte for byte; never change the seed or
the drawing order below.

The draws are checked here against the rules the scrambler relies on (and the
C++ tests check them again): seven different addresser permutations, none the
identity; seven different byte steps; every ordered pair of different steps
gives its own byte map except the two orders of the two pure rotations; 1,764
identifiers that differ in their bytes and in their 32-bit fold.

Usage: gen_scrambler_tables.py [--check]   (--check: compare, do not write)
"""

import itertools
import random
import sys
from pathlib import Path

SEED = 0x5EC0_2F1D
OUT = Path(__file__).resolve().parent.parent / "engine" / "scrambler" / "sec_tables.h"

LINEAR_PAIRS = [(0, 1), (2, 3), (4, 5), (6, 7)]
CIRCULAR_PAIRS = [(1, 2), (3, 4), (5, 6), (7, 0)]


def rotl(b, r):
    r &= 7
    return ((b << r) | (b >> (8 - r))) & 0xFF


class Steps:
    """Python model of the seven byte steps, the same formulas as sec_steps.h."""

    def __init__(self, c):
        self.c = c

    def enc(self, s, i, b):
        c = self.c
        k = i & 7
        if s == 1:
            return rotl(b, c["rot001"][k])
        if s == 2:
            return rotl(b, c["rot001"][k]) ^ (1 << c["bit002"][k])
        if s == 3:
            out = b
            for changed, source in c["mix003"]:
                out ^= ((b >> source) & 1) << changed
            return out
        if s == 4:
            return b ^ ((c["pattern004"] >> k) & 0xFF)
        if s == 5:
            w = i & 0xFF
            if (i & 1) == c["addParity005"]:
                return (b + w) & 0xFF
            return (b - w) & 0xFF
        if s == 6:
            return rotl(b, c["rot006"])
        if s == 7:
            out = 0
            for p in range(8):
                out |= ((b >> c["partner007"][p]) & 1) << p
            if i & 1:
                out ^= 1 << c["flip007"]
            return out
        raise ValueError(s)

    def dec(self, s, i, b):
        c = self.c
        k = i & 7
        if s == 1:
            return rotl(b, 8 - c["rot001"][k])
        if s == 2:
            return rotl(b ^ (1 << c["bit002"][k]), 8 - c["rot001"][k])
        if s in (3, 4):
            return self.enc(s, i, b)
        if s == 5:
            w = i & 0xFF
            if (i & 1) == c["addParity005"]:
                return (b - w) & 0xFF
            return (b + w) & 0xFF
        if s == 6:
            return rotl(b, 8 - c["rot006"])
        if s == 7:
            if i & 1:
                b ^= 1 << c["flip007"]
            out = 0
            for p in range(8):
                out |= ((b >> c["partner007"][p]) & 1) << p
            return out
        raise ValueError(s)


def draw_steps(rng):
    c = {}
    c["rot001"] = [rng.randrange(1, 8) for _ in range(8)]
    bits = list(range(8))
    rng.shuffle(bits)
    c["bit002"] = bits
    pairs = rng.choice([LINEAR_PAIRS, CIRCULAR_PAIRS])
    c["mix003"] = [(a, b) if rng.randrange(2) else (b, a) for a, b in pairs]
    c["pattern004"] = rng.randrange(1 << 16)
    c["addParity005"] = rng.randrange(2)
    c["rot006"] = rng.randrange(1, 8)
    pairs = rng.choice([LINEAR_PAIRS, CIRCULAR_PAIRS])
    partner = [0] * 8
    for a, b in pairs:
        partner[a], partner[b] = b, a
    c["partner007"] = partner
    c["flip007"] = rng.randrange(8)
    return c


def step_map(model, s):
    return bytes(model.enc(s, i, b) for i in range(256) for b in range(256))


def check_steps(c):
    """Returns None when the constants satisfy every rule, else the reason."""
    if len(set(c["rot001"])) < 4:
        return "rotations of step 1 too uniform"
    masks = [(c["pattern004"] >> k) & 0xFF for k in range(8)]
    if 0 in masks or len(set(masks)) != 8:
        return "masks of step 4 not all different and non-zero"
    model = Steps(c)
    # Each step is a bijection per position and undone by its inverse.
    for s in range(1, 8):
        for i in range(256):
            row = [model.enc(s, i, b) for b in range(256)]
            if sorted(row) != list(range(256)):
                return f"step {s} not one-to-one at {i}"
            if any(model.dec(s, i, row[b]) != b for b in range(256)):
                return f"step {s} not undone at {i}"
    singles = {s: step_map(model, s) for s in range(1, 8)}
    if len(set(singles.values())) != 7:
        return "two steps are the same map"
    seen = {}
    for x, y in itertools.permutations(range(1, 8), 2):
        composed = bytes(model.enc(y, i, model.enc(x, i, b)) for i in range(256) for b in range(256))
        seen.setdefault(composed, []).append((x, y))
    groups = sorted(sorted(v) for v in seen.values() if len(v) > 1)
    if groups != [[(1, 6), (6, 1)]]:
        return f"unexpected equal step pairs {groups}"
    return None


def draw_addressers(rng):
    perms = [p for p in itertools.permutations(range(4)) if p != (0, 1, 2, 3)]
    rng.shuffle(perms)
    return perms[:7]


def fold(g):
    d1 = int.from_bytes(g[0:4], "little")
    d2 = int.from_bytes(g[4:6], "little")
    d3 = int.from_bytes(g[6:8], "little")
    f = ((((g[12] + g[8]) * 256 + g[13] + g[9] + d2) * 256 + g[14] + g[10]) * 256 + g[15] + g[11] + d3 + d1)
    return f & 0xFFFFFFFF


def draw_ids(rng, count):
    ids, folds = [], set()
    while len(ids) < count:
        g = bytearray(rng.getrandbits(128).to_bytes(16, "little"))
        g[7] = (g[7] & 0x0F) | 0x40  # version 4 (random) in the high nibble of Data3
        g[8] = (g[8] & 0x3F) | 0x80  # variant 10xx
        g = bytes(g)
        f = fold(g)
        if f in folds:
            continue
        folds.add(f)
        ids.append(g)
    return ids


def guid_text(g):
    d1 = int.from_bytes(g[0:4], "little")
    d2 = int.from_bytes(g[4:6], "little")
    d3 = int.from_bytes(g[6:8], "little")
    return "{%08X-%04X-%04X-%s-%s}" % (d1, d2, d3, g[8:10].hex().upper(), g[10:16].hex().upper())


def guid_init(g):
    d1 = int.from_bytes(g[0:4], "little")
    d2 = int.from_bytes(g[4:6], "little")
    d3 = int.from_bytes(g[6:8], "little")
    tail = ", ".join("0x%02X" % b for b in g[8:16])
    return "{0x%08X, 0x%04X, 0x%04X, {%s}}" % (d1, d2, d3, tail)


def variant_names():
    for a in range(1, 8):
        for b in range(1, 8):
            if b == a:
                continue
            for x in range(1, 8):
                for y in range(1, 8):
                    if y != x:
                        yield a, b, x, y


def render(addr, c, ids, header_index):
    def arr(v):
        return ", ".join(str(n) for n in v)

    mix = c["mix003"]
    lines = [
        "// Generated by scripts/gen_scrambler_tables.py (seed 0x%08X). Do not edit." % SEED,
        "// Every archive and save file depends on these values: changing any of them",
        "// makes existing files unreadable.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        '#include "platform/types.h"',
        "",
        "namespace sec_tables {",
        "",
        "// Offsets within a 4-byte group, one permutation per addresser 1 to 7.",
        "inline constexpr uint32_t kAddresser[7][4] = {",
    ]
    for p in addr:
        lines.append("    {%s}," % arr(p))
    lines += [
        "};",
        "",
        "// Step 1: left rotation per position mod 8 (also the rotation of step 2).",
        "inline constexpr uint8_t kRotate001[8] = {%s};" % arr(c["rot001"]),
        "// Step 2: the bit flipped after the rotation, per position mod 8.",
        "inline constexpr uint8_t kBit002[8] = {%s};" % arr(c["bit002"]),
        "// Step 3: in each adjacent pair, bit kMixChanged003[p] ^= bit kMixSource003[p].",
        "inline constexpr uint8_t kMixChanged003[4] = {%s};" % arr(a for a, _ in mix),
        "inline constexpr uint8_t kMixSource003[4] = {%s};" % arr(b for _, b in mix),
        "// Step 4: the mask is the low byte of this pattern shifted right by position mod 8.",
        "inline constexpr uint16_t kPattern004 = 0x%04X;" % c["pattern004"],
        "// Step 5: positions of this parity add their low byte, the others subtract it.",
        "inline constexpr uint32_t kAddParity005 = %d;" % c["addParity005"],
        "// Step 6: fixed left rotation.",
        "inline constexpr uint8_t kRotate006 = %d;" % c["rot006"],
        "// Step 7: each bit takes the value of its partner; odd positions then flip one bit.",
        "inline constexpr uint8_t kPartner007[8] = {%s};" % arr(c["partner007"]),
        "inline constexpr uint8_t kFlip007 = %d;" % c["flip007"],
        "",
        "// Identifiers in registration order (A, B, X, Y ascending).",
        "inline constexpr int kSecureCount = %d;" % len(ids),
        "inline constexpr GUID kSecureIds[kSecureCount] = {",
    ]
    for (a, b, x, y), g in zip(variant_names(), ids):
        lines.append("    %s,  // %d %d %d %d" % (guid_init(g), a, b, x, y))
    a, b, x, y = list(variant_names())[header_index]
    lines += [
        "};",
        "",
        "inline constexpr int kArchiveHeaderIndex = %d;  // variant %d %d %d %d" % (header_index, a, b, x, y),
        "",
        "}  // namespace sec_tables",
        "",
        "// The variant that scrambles every archive header: %s." % guid_text(ids[header_index]),
        "inline constexpr GUID GUID_ArchiveHeaderScrambler = sec_tables::kSecureIds[sec_tables::kArchiveHeaderIndex];",
        "",
    ]
    return "\n".join(lines)


def main():
    rng = random.Random(SEED)
    addr = draw_addressers(rng)
    while True:
        c = draw_steps(rng)
        reason = check_steps(c)
        if reason is None:
            break
        print("redraw:", reason, file=sys.stderr)
    ids = draw_ids(rng, 1764)
    header_index = rng.randrange(1764)
    text = render(addr, c, ids, header_index)
    if "--check" in sys.argv[1:]:
        if OUT.read_text() != text:
            print("sec_tables.h differs from the generator output", file=sys.stderr)
            return 1
        print("sec_tables.h matches")
        return 0
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_text(text)
    print("wrote", OUT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
