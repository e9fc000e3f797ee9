#!/usr/bin/env python3
"""Level files in the real git, after `mvlmap git-setup`: git diff, git log
-p and git show read level files as text, a one-cell edit is one row line
removed and one added, compressing a file changes only storage lines; and
what git-setup itself writes (the configuration, .gitattributes, --print,
--global).

    git_test.py MVLMAP MAVPACK MVLGEN

Each repository is a scratch one with a HOME of its own and no system
configuration. Without git it fails in CI (CI set) and skips elsewhere.
"""
import json, os, shutil, subprocess, sys, tempfile

MVLMAP, MAVPACK, MVLGEN = (os.path.abspath(p) for p in sys.argv[1:4])
LINES = [f"*.{e} diff=mavorn merge=mavorn" for e in ("MVL", "MVC", "MVR", "mvl", "mvc", "mvr")]
failures = []

if shutil.which("git") is None:
    print("git is not installed", file=sys.stderr)
    sys.exit(1 if os.environ.get("CI") else 77)

scratch = tempfile.mkdtemp(prefix="mavpack-git.")
home = os.path.join(scratch, "home")
os.mkdir(home)
env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}
env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), GIT_CONFIG_NOSYSTEM="1",
           GIT_AUTHOR_NAME="A", GIT_AUTHOR_EMAIL="a@example.org", GIT_COMMITTER_NAME="A",
           GIT_COMMITTER_EMAIL="a@example.org", LC_ALL="C", GIT_PAGER="cat", PAGER="cat")


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"FAIL: {what}", file=sys.stderr)
    return ok


def run(cmd, cwd, status=0):
    r = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True)
    if r.returncode != status:
        raise SystemExit(f"{cmd} exited with {r.returncode}, not {status}: {r.stderr.decode(errors='replace')}")
    return r.stdout.decode(errors="replace")


def new_repo(name):
    d = os.path.join(scratch, name)
    os.mkdir(d)
    run(["git", "init", "-q", "-b", "main", "."], d)
    return d


def changed(diff_text):
    """The removed and added lines of a diff, its headers left out."""
    return [l for l in diff_text.splitlines()
            if l[:1] in "-+" and not l.startswith(("--- ", "+++ "))]


def set_cell(path, slot, plane, x, y, value):
    info = json.loads(run([MVLMAP, "info", path], os.path.dirname(path)))
    level = next(l for l in info["levels"] if l["slot"] == slot)
    at = level["planes"][plane]["start"] + 2 * (y * 128 + x)
    with open(path, "r+b") as f:
        f.seek(at)
        old = f.read(2)
        f.seek(at)
        f.write(value.to_bytes(2, "little"))
    return int.from_bytes(old, "little")


def git_config(cwd, *args):
    return subprocess.run(["git", "config", *args], cwd=cwd, env=env, capture_output=True,
                          text=True).stdout.strip()


def test_diff_log_show():
    repo = new_repo("diffs")
    run([MVLMAP, "git-setup"], repo)
    level = os.path.join(repo, "E1.MVL")
    run([MVLGEN, "--levels", "3", "--seed", "7", "--raw", "-o", level], repo)
    run(["git", "add", "E1.MVL", ".gitattributes"], repo)
    run(["git", "commit", "-q", "-m", "levels"], repo)

    old = set_cell(level, 1, 0, 5, 17, 0x7777)
    check(old != 0x7777, "the edited cell held another word before")
    lines = changed(run(["git", "diff"], repo))
    check(len(lines) == 2 and lines[0].startswith("-01 W 017:") and lines[1].startswith("+01 W 017:"),
          f"git diff of one cell: its row removed and added, not {[l[:12] for l in lines]}")
    if len(lines) == 2:
        words_old, words_new = lines[0].split()[3:], lines[1].split()[3:]
        check(len(words_new) == 128 and words_new[5] == "7777" and words_old[5] == f"{old:04x}",
              "the row lines hold the old and the new word at x 5")
        check([w for i, w in enumerate(words_old) if i != 5] == [w for i, w in enumerate(words_new) if i != 5],
              "the other words of the row are the same")
    run(["git", "commit", "-q", "-am", "one cell"], repo)
    for cmd in (["git", "log", "-p", "-1"], ["git", "show", "HEAD"]):
        text = run(cmd, repo)
        check("Binary files" not in text and changed(text)[-2:] == lines,
              f"{' '.join(cmd)} shows the row lines as text")

    run([MAVPACK, "-q", "-c", "E1.MVL"], repo)
    lines = changed(run(["git", "diff", "--", "E1.MVL"], repo))
    check(len(lines) == 6 and all(" stored " in l for l in lines),
          f"compressing changes only the three storage lines, not {[l[:12] for l in lines]}")
    check(run(["git", "diff", "--stat", "--", "E1.MVL"], repo).strip() != "", "git sees the file changed")


def test_attributes_kept_and_never_twice():
    repo = new_repo("attributes")
    os.mkdir(os.path.join(repo, "sub"))
    with open(os.path.join(repo, ".gitattributes"), "w") as f:
        f.write("*.txt text\n*.MVL  diff=mavorn   merge=mavorn")  # no line feed at its end
    run([MVLMAP, "git-setup"], os.path.join(repo, "sub"))  # the repository's top, from below it
    want = "*.txt text\n*.MVL  diff=mavorn   merge=mavorn\n" + "".join(l + "\n" for l in LINES[1:])
    with open(os.path.join(repo, ".gitattributes")) as f:
        check(f.read() == want, "the missing lines are added, the others kept")
    check(not os.path.exists(os.path.join(repo, "sub", ".gitattributes")), "no .gitattributes below the top")
    run([MVLMAP, "git-setup"], repo)
    with open(os.path.join(repo, ".gitattributes")) as f:
        check(f.read() == want, "a second run adds nothing")
    check(not [n for n in os.listdir(repo) if n.endswith(".tmp")], "no temporary file is left")
    quoted = "'" + os.path.realpath(MVLMAP) + "'"
    got = {k: git_config(repo, "--local", "--get", k) for k in
           ("diff.mavorn.textconv", "diff.mavorn.cachetextconv", "merge.mavorn.driver")}
    check(got == {"diff.mavorn.textconv": quoted + " textconv", "diff.mavorn.cachetextconv": "true",
                  "merge.mavorn.driver": quoted + " merge --path %P %O %A %B"},
          f"the repository's configuration names this mvlmap: {got}")
    check(git_config(repo, "--local", "--get", "merge.mavorn.name") != "", "the merge driver has a name")
    check(git_config(repo, "--global", "--get", "diff.mavorn.textconv") == "", "the user's configuration untouched")


def test_print_changes_nothing():
    repo = new_repo("printed")
    out = run([MVLMAP, "git-setup", "--print"], repo)
    check(not os.path.exists(os.path.join(repo, ".gitattributes")), "--print writes no .gitattributes")
    check(git_config(repo, "--get", "diff.mavorn.textconv") == "", "--print sets no key")
    check("git config diff.mavorn.textconv " in out and all(l in out.splitlines() for l in LINES),
          "--print shows the commands and the lines")
    # What it prints, run by the shell, sets what git-setup would.
    subprocess.run(["sh", "-c", "\n".join(l for l in out.splitlines() if l.startswith("git config"))],
                   cwd=repo, env=env, check=True)
    check(git_config(repo, "--get", "diff.mavorn.textconv") == "'" + os.path.realpath(MVLMAP) + "' textconv",
          "the printed commands set the same value")


def test_global_outside_a_repository():
    outside = os.path.join(scratch, "outside")
    os.mkdir(outside)
    run([MVLMAP, "git-setup"], outside, status=1)
    out = run([MVLMAP, "git-setup", "--global"], outside)
    check(out.splitlines() == LINES, "--global prints the attribute lines to add")
    check(os.listdir(outside) == [], "--global writes no file where it runs")
    check(git_config(outside, "--global", "--get", "diff.mavorn.textconv") ==
          "'" + os.path.realpath(MVLMAP) + "' textconv", "--global sets the user's configuration")


try:
    for test in (test_diff_log_show, test_attributes_kept_and_never_twice, test_print_changes_nothing,
                 test_global_outside_a_repository):
        test()
finally:
    shutil.rmtree(scratch, ignore_errors=True)
if failures:
    sys.exit(1)
print("git diffs level files as text after git-setup")
