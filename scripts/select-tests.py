#!/usr/bin/env python3
"""Builds only what a chosen set of tests needs, and proves nothing was lost.

  select-tests.py pick <built tree> <regex> <out dir>
      Lists the tests of a fully built tree whose names match, and writes to
      <out dir>: "names" (one test a line), "targets" (the programs to build)
      and "sources" (the test files defining them, for -DQOR_TEST_SOURCES=).
      A tree that runs each program whole (label "whole-program") is looked
      into: the program's own tests are matched.
      Tests that are not GoogleTest programs of the tree leave "targets" empty
      and "sources" empty: the whole tree is then built.
  select-tests.py check <names file> <tree> <regex>
      Fails, naming them, when tests listed in <names file> are missing from
      <tree>: a program left unbuilt never runs its tests, and CTest does not
      notice on its own since its tests are discovered when it is built.
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def plain_name(name):
    """A parameterised test's name without the printed parameter, which may
    hold pointer bytes that differ from build to build."""
    return name.split("  # GetParam() = ")[0]


def ctest_tests(tree, regex=None):
    command = ["ctest", "--test-dir", tree, "-N", "--show-only=json-v1"]
    if regex is not None:
        command += ["-R", regex]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return json.loads(out).get("tests", [])


def labels(test):
    for prop in test.get("properties", []):
        if prop.get("name") == "LABELS":
            return prop.get("value") or []
    return []


def expand_whole_programs(tree, regex):
    """The tree's tests matching regex, with each program run whole replaced
    by its own matching tests as if each were run by a filter."""
    tests = [t for t in ctest_tests(tree) if "whole-program" not in labels(t) and re.search(regex, t["name"])]
    seen = set()  # a program whose serial suites run as a test of their own
    for test in ctest_tests(tree):
        if "whole-program" not in labels(test):
            continue
        exe = (test.get("command") or [""])[0]
        if exe in seen:
            continue
        seen.add(exe)
        for name in gtest_files(exe):
            if re.search(regex, plain_name(name)):
                tests.append({"name": name, "command": [exe, f"--gtest_filter={plain_name(name)}"]})
    return tests


def gtest_files(exe):
    """Test name -> source file, as the program itself reports them."""
    with tempfile.TemporaryDirectory() as tmp:
        listing = os.path.join(tmp, "list.json")
        subprocess.run([exe, "--gtest_list_tests", f"--gtest_output=json:{listing}"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(listing) as f:
            data = json.load(f)
    files = {}
    for suite in data.get("testsuites", []):
        for test in suite.get("testsuite", []):
            files[f"{suite['name']}.{test['name']}"] = test.get("file", "")
    return files


def pick(tree, regex, out_dir):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    tree = os.path.abspath(tree)
    tests = expand_whole_programs(tree, regex)
    if not tests:
        sys.exit(f"select-tests: no test in {tree} matches '{regex}'")
    names, targets, sources = [], set(), set()
    whole_tree = []
    listings = {}
    for test in tests:
        names.append(plain_name(test["name"]))
        command = test.get("command") or []
        exe = os.path.abspath(command[0]) if command else ""
        is_gtest = any(a.startswith("--gtest_filter=") for a in command[1:])
        if not is_gtest or not exe.startswith(tree + os.sep) or not os.access(exe, os.X_OK):
            whole_tree.append(test["name"])
            continue
        if exe not in listings:
            listings[exe] = gtest_files(exe)
        targets.add(os.path.basename(exe))
        source = listings[exe].get(plain_name(test["name"]), "")
        if os.path.isabs(source):
            source = os.path.relpath(source, root)
        if not source.endswith("Test.cpp"):
            whole_tree.append(test["name"])
        sources.add(source)
    if whole_tree:
        print("select-tests: building every target and test file for " + ", ".join(whole_tree[:5]))
        targets, sources = set(), set()
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "names"), "w") as f:
        f.write("".join(n + "\n" for n in names))
    with open(os.path.join(out_dir, "targets"), "w") as f:
        f.write(" ".join(sorted(targets)) + "\n")
    with open(os.path.join(out_dir, "sources"), "w") as f:
        f.write(";".join(sorted(sources)) + "\n")
    print(f"select-tests: {len(names)} tests in {len(targets) or 'all'} programs, "
          f"{len(sources) or 'all'} test files")


def check(names_file, tree, regex):
    with open(names_file) as f:
        wanted = [line.strip() for line in f if line.strip()]
    present = {plain_name(t["name"]) for t in ctest_tests(os.path.abspath(tree), regex)}
    missing = [n for n in wanted if n not in present]
    if missing:
        print(f"select-tests: {len(missing)} tests missing from {tree}:", file=sys.stderr)
        for n in missing:
            print("  " + n, file=sys.stderr)
        sys.exit(1)
    print(f"select-tests: all {len(wanted)} tests present in {tree}")


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "pick":
        pick(*sys.argv[2:])
    elif len(sys.argv) == 5 and sys.argv[1] == "check":
        check(*sys.argv[2:])
    else:
        sys.exit(__doc__)
