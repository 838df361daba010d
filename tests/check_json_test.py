#!/usr/bin/python3
"""kestrovecfg check /json, read by a real JSON parser and held to its schema.

Runs the in-process tables of machine states and of last starts
(CheckStates.* and LastStart.* of kestrove_tests), which write each state's
text answer, JSON answer and exit code into a folder, then reads every JSON answer with Python's parser and checks it
against docs/check.schema.json (draft 7) and against the text answer of the
same state.

Usage: check_json_test.py --schema SCHEMA -- COMMAND...   (the test program, under Wine)
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

LINE = re.compile(r"^(ok|warn|fail) (.+?): (.*)$")
SUMMARY = re.compile(r"^(\d+) failed, (\d+) warnings: ")
LAST_START = re.compile(r"^(ok|warn|fail) last start: (.*)$")
TIME = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def text_findings(text):
    """The findings of check's text answer: (severity, value, sentence), the summary's counts, and the last
    start's line after them: (severity, sentence)."""
    lines = text.split("\r\n")
    assert lines[-1] == "", "the text answer ends with a line end"
    lines = lines[:-1]
    last_start = LAST_START.match(lines[-1])
    assert last_start, "the last line tells the last start: %r" % lines[-1]
    summary = SUMMARY.match(lines[-2])
    assert summary, "the line before it sums up: %r" % lines[-2]
    findings = []
    for line in lines[:-2]:
        match = LINE.match(line)
        assert match, "a finding's line: %r" % line
        findings.append(match.groups())
    return findings, (int(summary.group(1)), int(summary.group(2))), last_start.groups()


def check_sample(sample, validator):
    """Every promise of the JSON answer, for one state; returns what is wrong."""
    problems = []
    # The text is the code page's bytes, the JSON UTF-8: the file holds both
    # as they were, each byte a Latin-1 character.
    line = sample["json"].encode("latin-1").decode("utf-8")
    text = sample["text"].encode("latin-1").decode("cp1252")
    if not line.endswith("\r\n") or "\n" in line[:-2]:
        problems.append("not one line")
    answer = json.loads(line)
    for error in validator.iter_errors(answer):
        problems.append("schema: %s at %s" % (error.message, list(error.absolute_path)))
    exit_code = sample["exitCode"]
    if exit_code != sample["textExitCode"]:
        problems.append("exit code %d, the text answer's %d" % (exit_code, sample["textExitCode"]))
    if answer.get("willLogOn") != (exit_code == 0):
        problems.append("willLogOn %r with exit code %d" % (answer.get("willLogOn"), exit_code))
    if sample["password"] in line or sample["password"].split()[0] in line:
        problems.append("the password is in the answer")
    if sample["jsonErrorStream"] != "":
        problems.append("standard error holds %r" % sample["jsonErrorStream"])
    findings = answer.get("findings", [])
    ids = [finding["id"] for finding in findings]
    if len(ids) != len(set(ids)):
        problems.append("ids twice: %r" % ids)

    if sample["id"] is None:
        # Check could not look: no findings, and why, in the text answer's words.
        said = sample["textError"]
        if findings or text:
            problems.append("findings where check could not look")
        if not said.startswith("kestrovecfg: ") or answer.get("error") != said[len("kestrovecfg: "):-2]:
            problems.append("error %r, standard error %r" % (answer.get("error"), said))
        if answer.get("lastStart") is not None:
            problems.append("a last start where check could not look")
        unread = said.startswith(("kestrovecfg: Error ", "kestrovecfg: cannot open the settings key"))
        if unread != (answer.get("account") is None):
            problems.append("account %r where the settings were %s" % (answer.get("account"),
                                                                          "not read" if unread else "read"))
        return problems

    if answer.get("error") is not None:
        problems.append("an error where check looked: %r" % answer.get("error"))
    if not answer.get("account"):
        problems.append("no account")
    lines, (failed, warnings), last_start = text_findings(text)
    told_last = answer.get("lastStart") or {}
    told_line = (told_last.get("severity"), told_last.get("text"))
    if told_last.get("startRecorded") is False:
        # The start is then now less the time Windows has run, which the
        # tests' seam holds still while the clock goes on between the two
        # answers: their times may be a second apart.
        told_line = (told_line[0], TIME.sub("T", told_line[1] or ""))
        last_start = (last_start[0], TIME.sub("T", last_start[1]))
    if told_line != last_start:
        problems.append("the last start is not the text's last line:\n  %r\n  %r" % (told_last, last_start))
    as_json = [(finding["severity"], finding["value"], finding["text"]) for finding in findings]
    if as_json != lines:
        problems.append("the findings are not the text's lines:\n  %r\n  %r" % (as_json, lines))
    if (answer.get("failed"), answer.get("warnings")) != (failed, warnings):
        problems.append("counts %r, the text's %r" % ((answer.get("failed"), answer.get("warnings")),
                                                       (failed, warnings)))
    counted = (sum(f["severity"] == "fail" for f in findings), sum(f["severity"] == "warn" for f in findings))
    if counted != (answer.get("failed"), answer.get("warnings")):
        problems.append("counts that are not the findings'")
    if sample["id"] == "last-start":
        if told_last.get("severity") != sample["severity"]:
            problems.append("no %s last start: %r" % (sample["severity"], told_last))
        return problems
    told = [finding for finding in findings if finding["id"] == sample["id"]]
    if not told or told[0]["severity"] != sample["severity"]:
        problems.append("no %s finding %s: %r" % (sample["severity"], sample["id"], findings))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--schema", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    with open(args.schema, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    validator = jsonschema.Draft7Validator(schema)

    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, KESTROVE_CHECK_SAMPLES=windows_path(folder))
        run = subprocess.run(args.command + ["--gtest_filter=CheckStates.*:LastStart.*"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        if run.returncode != 0:
            sys.stdout.write(run.stdout.decode("utf-8", "replace"))
            print("the states' own test failed")
            return 1
        names = sorted(os.listdir(folder))
        failed = 0
        for name in names:
            with open(os.path.join(folder, name), encoding="latin-1") as f:
                sample = json.load(f)
            problems = check_sample(sample, validator)
            print("%s %s" % ("FAIL" if problems else "ok  ", sample["label"]))
            for problem in problems:
                print("       " + problem)
            failed += bool(problems)
        if len(names) < 30:
            print("only %d states were written" % len(names))
            return 1
        print("%d states, %d failed" % (len(names), failed))
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
