#!/usr/bin/env python3
"""The load script names each case that failed, as GoogleTest prints it: a
plain case, a table case, a typed case, a suite whose set-up failed and a case
the program ended in. The output read is that of a real GoogleTest program
whose cases fail in each of these ways (FailingCases.cpp), run as ctest runs
a suite: standard output and error together."""
import contextlib
import importlib.util
import io
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

spec = importlib.util.spec_from_file_location(
    "report", pathlib.Path(__file__).resolve().parents[2] / "scripts" / "load-report.py")
report = importlib.util.module_from_spec(spec)
spec.loader.exec_module(report)

PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else None

# A GoogleTest filter, and the names the script reads from that run's output.
CASES = [
    ("Plain.*", ["Plain.Fails"]),
    ("Rows/Table.*:Named/Table.*", ["Rows/Table.FailsOnB/1", "Named/Table.FailsOnB/b_row"]),
    ("Typed/*", ["Typed/1.FailsOnLong"]),
    ("Sizes/TypedP/*", ["Sizes/TypedP/0.FailsOnInt"]),
    ("SetUpFails.*", ["SetUpFails (SetUpTestSuite or TearDownTestSuite)"]),
    ("Crash.*", ["Crash.Aborts (stopped in it)"]),
    ("Rows/CrashTable.*", ["Rows/CrashTable.AbortsOnTwo/1 (stopped in it)"]),
    # The cases that failed before the program ended are named with the one it ended in.
    ("Plain.*:Rows/Table.*:Rows/CrashTable.*",
     ["Plain.Fails", "Rows/Table.FailsOnB/1", "Rows/CrashTable.AbortsOnTwo/1 (stopped in it)"]),
    ("Plain.Passes:Rows/Table.FailsOnB/0", ["(after its cases)"]),
]


class LoadReport(unittest.TestCase):
    def test_names_each_failed_case_of_a_real_program(self):
        for pattern, expected in CASES:
            with self.subTest(pattern):
                run = subprocess.run([PROGRAM, "--gtest_filter=" + pattern], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, timeout=60)
                self.assertEqual(report.failed_cases(run.stdout), expected, run.stdout)

    def test_a_leak_reported_after_the_cases(self):
        output = ("[ RUN      ] Plain.Passes\n[       OK ] Plain.Passes (0 ms)\n"
                  "==1==ERROR: LeakSanitizer: detected memory leaks\n")
        self.assertEqual(report.failed_cases(output), ["(a leak at its exit)"])

    def test_each_failed_test_keeps_its_own_log_in_the_round(self):
        # A name with "/" (a table of platforms) and the names it could be confused with.
        names = ["Platforms/ProcessRunOn", "Platforms_ProcessRunOn", "Platforms%2FProcessRunOn"]
        with tempfile.TemporaryDirectory() as build, tempfile.TemporaryDirectory() as logs:
            round = pathlib.Path(logs) / "1"
            round.mkdir()
            (round / "tests.xml").write_text("<testsuite>" + "".join(
                '<testcase name="%s" status="fail"><system-out>[  FAILED  ] Run.Case%d\n</system-out></testcase>'
                % (name, number) for number, name in enumerate(names)) + "</testsuite>")
            printed = io.StringIO()
            with contextlib.redirect_stdout(printed):
                report.main(build, logs, "0,1")
            logged = {}
            for line in printed.getvalue().splitlines()[:-1]:
                case, log = re.fullmatch(r"\? (\S+) round 1: (.+)", line).groups()
                logged[case] = log
            self.assertEqual(sorted(logged), ["Run.Case%d" % number for number in range(len(names))])
            for number in range(len(names)):
                log = pathlib.Path(logged["Run.Case%d" % number])
                self.assertEqual(log.parent, round)
                self.assertEqual(log.read_text(), "[  FAILED  ] Run.Case%d\n" % number)

if __name__ == "__main__":
    unittest.main()
