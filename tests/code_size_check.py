#!/usr/bin/env python3
"""Keeps the sources readable: no file of the library (include/, src/) or of
a front door (mavpack/, mvlmap/, python/, web/) or of words/ over
MAX_FILE_LINES lines, no function there over MAX_FUNCTION_LINES. A folder
of FOLDERS that is missing fails the check: a renamed folder would
otherwise go unchecked.

Functions are found by matching braces over the text with its comments,
strings and preprocessor lines blanked: a brace at namespace or class scope
whose head holds a parameter list opens a function, and the function runs
from the first line of its head to its closing brace. Lambdas and local
classes count as part of the function that holds them.

Usage: code_size_check.py ROOT
"""

import re
import sys
from pathlib import Path

MAX_FILE_LINES = 400
MAX_FUNCTION_LINES = 60

FOLDERS = ("include", "src", "mavpack", "mvlmap", "words", "python", "web")
SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".in"}

# Longer by design, each for its reason; named "path:function".
ALLOWED_LONG_FUNCTIONS = {
    # The codec's kernels, templates over the instruction set: each is one
    # walk over the stream whose block-wise fast paths and word-by-word
    # finish share the walk's position and pending element, kept in one body
    # with the loop they belong to.
    "src/rle/fast_compress.hpp:compress",
    "src/rle/fast_expand.hpp:verify",
}

# Files still over a limit while they are being reworked: their findings
# are shown but do not fail the check. An entry without findings fails the
# check, so that the list only ever shrinks. None now.
UNDER_REWORK = set()

# extern "C" stands here with its string blanked.
HEAD_KEYWORDS_NOT_FUNCTION = re.compile(r"^\s*(namespace|struct|class|union|enum)\b|^\s*extern\s*$")


def blank_noncode(text):
    """text with comments, string and character literals and preprocessor
    lines turned into spaces, line breaks kept."""
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            # A directive, with its continuation lines.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        if c == "\n":
            at_line_start = True
            out.append(c)
            i += 1
            continue
        if not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.extend(ch if ch == "\n" else " " for ch in text[i:end])
            i = end
            continue
        m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:i + 20])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + m.group(1) + '"'
            end = text.find(close, i + len(m.group(0)))
            end = n if end < 0 else end + len(close)
            out.extend(ch if ch == "\n" else " " for ch in text[i:end])
            i = end
            continue
        if c in "\"'":
            # A digit separator (1'000) is not a literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.extend(ch if ch == "\n" else " " for ch in text[i:j])
            i = j
            continue
        out.append(c)
        i += 1
    return "".join(out)


def function_name(head):
    """The name before the parameter list of a function's head, roughly."""
    head = re.sub(r"\btemplate\s*<[^{;]*?>\s*(?=[A-Za-z_])", " ", head, count=1)
    m = re.search(r"(operator\s*\S+?|~?[A-Za-z_][A-Za-z_0-9:]*)\s*\(", head)
    return m.group(1).split("::")[-1] if m else "?"


def head_kind(head):
    """What a brace at namespace or class scope opens, by the text before it."""
    stripped = head.strip()
    if HEAD_KEYWORDS_NOT_FUNCTION.search(head) and "(" not in stripped.split(":")[0]:
        return "scope"
    if "(" in stripped and not re.search(r"=\s*$", stripped) and not re.match(r"^[=,]", stripped):
        return "function"
    if re.search(r"\b(namespace|struct|class|union)\b", stripped) and "=" not in stripped:
        return "scope"
    return "other"


def functions(code):
    """(name, first line, last line) of each function in blanked code."""
    found = []
    # Each open brace: whether it opened a function, or a scope that may hold
    # functions (namespace, class), or anything else.
    stack = []
    head_start = 0
    # A constructor whose initialiser list holds braces (x_{x}) goes on
    # after the brace that closes them: its name and first line.
    initialising = None
    for i, c in enumerate(code):
        at_scope = not stack or stack[-1][0] == "scope"
        if c == "{":
            if not at_scope:
                stack.append(("inner", 0, ""))
            else:
                head = code[head_start:i]
                first = code.count("\n", 0, head_start + (len(head) - len(head.lstrip()))) + 1
                if initialising and (head.strip() == "" or head.strip().startswith(",")):
                    stack.append(("function", initialising[1], initialising[0]))
                else:
                    stack.append((head_kind(head), first, function_name(head.strip())))
                initialising = None
            head_start = i + 1
        elif c == "}":
            if stack:
                kind, first, name = stack.pop()
                if kind == "function":
                    rest = code[i + 1:].lstrip()
                    if rest[:1] in (",", "{"):
                        initialising = (name, first)
                    else:
                        found.append((name, first, code.count("\n", 0, i) + 1))
            head_start = i + 1
        elif c == ";" and at_scope:
            head_start = i + 1
            initialising = None
        elif c == ":" and at_scope:
            # "public:" and the like end a head; "::" and a constructor's
            # initialiser list do not.
            before = code[head_start:i].strip()
            if before in ("public", "private", "protected") and code[i + 1:i + 2] != ":":
                head_start = i + 1
    return found


def findings(root, path):
    rel = path.relative_to(root).as_posix()
    text = path.read_text(encoding="utf-8", errors="replace")
    lines = text.count("\n") + (0 if text.endswith("\n") or not text else 1)
    out = []
    if lines > MAX_FILE_LINES:
        out.append(f"{rel}: {lines} lines (at most {MAX_FILE_LINES})")
    for name, first, last in functions(blank_noncode(text)):
        length = last - first + 1
        if length > MAX_FUNCTION_LINES and f"{rel}:{name}" not in ALLOWED_LONG_FUNCTIONS:
            out.append(f"{rel}:{first}: function {name} has {length} lines (at most {MAX_FUNCTION_LINES})")
    return rel, out


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = Path(argv[1]).resolve()
    failed = False
    pending_with_findings = set()
    for folder in FOLDERS:
        if not (root / folder).is_dir():
            print(f"{folder}/: no such folder under {root}; name the folders to check in FOLDERS")
            failed = True
            continue
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file() or "tests" in path.relative_to(root).parts:
                continue
            rel, out = findings(root, path)
            if not out:
                continue
            if rel in UNDER_REWORK:
                pending_with_findings.add(rel)
                for line in out:
                    print(f"{line} [under rework, not failing]")
                continue
            failed = True
            for line in out:
                print(line)
    for rel in sorted(UNDER_REWORK - pending_with_findings):
        print(f"{rel}: within the limits now; take it off UNDER_REWORK in {Path(__file__).name}")
        failed = True
    for entry in sorted(ALLOWED_LONG_FUNCTIONS):
        rel, name = entry.rsplit(":", 1)
        path = root / rel
        if not path.is_file() or all(
                n != name or l - f + 1 <= MAX_FUNCTION_LINES
                for n, f, l in functions(blank_noncode(path.read_text(encoding="utf-8", errors="replace")))):
            print(f"{entry}: no longer a function over {MAX_FUNCTION_LINES} lines; take it off ALLOWED_LONG_FUNCTIONS")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
