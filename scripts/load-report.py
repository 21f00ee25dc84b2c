#!/usr/bin/env python3
"""Names the cases that failed in the rounds of scripts/load-tests.sh:

    load-report.py BUILD-FOLDER LOGS CORES

Each round's folder in LOGS holds ctest's JUnit files; a failed test's output
is written beside them as <test>.log, its name %-escaped, and read for the
cases that failed."""
import json
import os
import re
import subprocess
import sys
import urllib.parse
import xml.etree.ElementTree as ET

# GoogleTest's names hold no space or comma: a table case's or a typed case's
# name is followed by ", where GetParam() = ..." or ", where TypeParam = ...".
NAME = r"[^\s,]+"


def failed_cases(output):
    """The cases a suite's output names as failed, the suites whose set-up or
    tear-down failed, and the case it was running when it stopped; or, when it
    names none, what failed after its cases."""
    # Each failed case's line and the list at the end name it.
    failed = re.findall(r"^\[  FAILED  \] (%s\.%s)" % (NAME, NAME), output, re.M)
    failed += [suite + " (SetUpTestSuite or TearDownTestSuite)" for suite in
               re.findall(r"^\[  FAILED  \] (%s): SetUpTestSuite or TearDownTestSuite$" % NAME, output, re.M)]
    running = None
    for started, ended in re.findall(r"^\[ RUN      \] (%s)|^\[ +(?:OK|FAILED|SKIPPED) +\] (%s)" % (NAME, NAME),
                                     output, re.M):
        running = started or (None if ended == running else running)
    if running:
        failed.append(running + " (stopped in it)")
    if failed:
        return list(dict.fromkeys(failed))
    return ["(a leak at its exit)" if "LeakSanitizer" in output else "(after its cases)"]


def main(build, logs, cores):
    listing = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True,
                                        text=True, check=True).stdout)
    program = {t["name"]: os.path.basename((t.get("command") or ["?"])[0]) for t in listing["tests"]}
    failures, runs = [], 0
    rounds = sorted(int(r) for r in os.listdir(logs) if r.isdigit())
    for round in rounds:
        folder = os.path.join(logs, str(round))
        for junit in sorted(f for f in os.listdir(folder) if f.endswith(".xml")):
            try:
                suites = ET.parse(os.path.join(folder, junit)).getroot().iter("testcase")
            except ET.ParseError:
                continue  # a round cut short
            for case in suites:
                runs += 1
                if case.get("status") != "fail" and case.find("failure") is None:
                    continue
                name = case.get("name")
                # A test's name may hold "/" (a table of platforms): escaped, its log stays in the
                # round's folder, apart from that of a test whose name differs only there ("A_B", "A%2FB").
                log = os.path.join(folder, urllib.parse.quote(name, safe="") + ".log")
                output = case.findtext("system-out") or ""
                with open(log, "w") as f:
                    f.write(output)
                for each in failed_cases(output):
                    failures.append((program.get(name, "?"), each, round, log))
    for failure in sorted(failures):
        print("%s %s round %d: %s" % failure)
    distinct = len({(p, c) for p, c, _, _ in failures})
    print("%d rounds on cores %s: %d suite runs, %d failures, %d cases that failed at least once"
          % (len(rounds), cores, runs, len(failures), distinct))


if __name__ == "__main__":
    main(*sys.argv[1:4])
