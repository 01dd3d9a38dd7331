#!/usr/bin/env python3
"""unity_batches.py SIZE ROOT LISTING: groups each target's sources into
batches that are compiled as one translation unit each (cmake/petallamp.cmake).
LISTING has a line "TARGET<tab>PATH" per source.

Two files share a batch only when neither declares a name of its own (in an
unnamed namespace, static, or const at namespace scope) that the other
declares too: in one unit such names would clash, or worse, overload each
other and change which one a call picks. A file that defines a macro (or
sets a pragma) is compiled alone, since it would reach the files after it.

Prints one line per file: the target, the batch number (-1: alone) and the
path relative to ROOT. The grouping is greedy in the files' order, so that an edit moves as
few files as it can."""
import re
import sys


def strip(src):
    src = re.sub(r'R"(\w*)\((.*?)\)\1"', '""', src, flags=re.S)
    src = re.sub(r'//[^\n]*', '', src)
    src = re.sub(r'/\*.*?\*/', ' ', src, flags=re.S)
    src = re.sub(r'"(\\.|[^"\\\n])*"', '""', src)
    src = re.sub(r"'(\\.|[^'\\\n])*'", "''", src)
    return src


DECL_TYPE = re.compile(r'(?:template\s*<[^;{]*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)')
DECL_OTHER = re.compile(r'(?:\[\[[^\]]*\]\]\s*)?(?:template\s*<[^;{]*>\s*)?[\w:<>,\*&\s\[\]]*?\b(\w+)\s*(?:\(|=|\[|\{|$)', re.S)
# Test macros (each test's own class names are unique in a program anyway).
TEST_MACRO = re.compile(r'(TEST|TYPED_TEST|INSTANTIATE_|GTEST_|MATCHER|REGISTER_TYPED|FRIEND_TEST)')
KEYWORDS = {'operator', 'return', 'if', 'for', 'while', 'switch', 'sizeof', 'static_assert', 'decltype',
            'alignas', 'noexcept', 'public', 'private', 'protected', 'extern', 'namespace', 'using'}


def own_names(path):
    """The names a file declares for itself, and whether it defines a macro."""
    with open(path, encoding='utf-8', errors='replace') as f:
        src = f.read()
    if re.search(r'^\s*#\s*(define|undef|pragma\s+(?!once))', src, re.M):
        return None
    src = strip(re.sub(r'^\s*#.*$', '', src, flags=re.M))
    names = set()
    kinds = []  # 'anon', 'ns' (named namespace) or 'block' per open brace
    last = 0

    def take(chunk):
        internal = 'anon' in kinds and all(k != 'block' for k in kinds)
        at_namespace = all(k != 'block' for k in kinds)
        if not at_namespace:
            return
        for stmt in chunk.split(';'):
            s = stmt.strip()
            # Aliases and using-declarations may be repeated as long as they
            # agree, and the compiler says so when they do not.
            if not s or s.startswith(('}', ')')) or re.match(r'(using|namespace)\b', s):
                continue
            if not internal and not re.match(r'(?:\[\[[^\]]*\]\]\s*)?(static|const|constexpr|inline\s+constexpr)\b', s):
                continue
            for pattern in (DECL_TYPE, DECL_OTHER):
                m = pattern.match(s)
                if m:
                    if m.group(1) not in KEYWORDS and not TEST_MACRO.match(m.group(1)):
                        names.add(m.group(1))
                    break

    for m in re.finditer(r'namespace\s*\{|namespace\s+[\w:]+\s*\{|extern\s*""\s*\{|\{|\}', src):
        take(src[last:m.start()])
        tok = m.group(0)
        if tok.startswith('namespace'):
            kinds.append('anon' if re.match(r'namespace\s*\{', tok) else 'ns')
        elif tok.startswith('extern'):
            kinds.append('ns')
        elif tok == '{':
            kinds.append('block')
        elif kinds:
            kinds.pop()
        last = m.end()
    take(src[last:])
    return names


def main():
    size = int(sys.argv[1])
    root = sys.argv[2].rstrip('/') + '/'
    targets = {}
    with open(sys.argv[3], encoding='utf-8') as f:
        for line in f:
            target, path = line.rstrip('\n').split('\t')
            targets.setdefault(target, []).append(path)
    for target, paths in targets.items():
        batches = []  # [files, names]
        for path in paths:
            rel = path[len(root):] if path.startswith(root) else path
            names = own_names(path)
            if names is None:
                print(target, -1, rel)
                continue
            for i, (files, taken) in enumerate(batches):
                if len(files) < size and not (names & taken):
                    files.append(rel)
                    taken |= names
                    print(target, i, rel)
                    break
            else:
                batches.append(([rel], set(names)))
                print(target, len(batches) - 1, rel)


if __name__ == '__main__':
    main()
