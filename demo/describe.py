#!/usr/bin/env python3
"""Tells what the demo shows: each form, where it is on the screen, and the
call results the stand-in draws in it, from the demo's folder (forms.json,
the forms' transcripts and the geometry run-demo read from X)."""
import json
import os
import sys

SHOWN = 8  # the stand-in draws its last eight results


def results(path, calls):
    """The results the stand-in draws, each after the command of the call it
    answers: the n-th reply answers the n-th call step, and a value line
    follows the reply when it carried one."""
    out = []
    replies = 0
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("reply "):
                    replies += 1
                elif line.startswith("value "):
                    call = calls[replies - 1] if 0 < replies <= len(calls) else ""
                    value = line[6:].rstrip("\n")[:80]
                    out.append(call + " \u2192 " + value if call else value)
    return out[-SHOWN:]


def geometry(work):
    """title -> (x, y, width, height) of the client area, from run-demo."""
    found = {}
    path = os.path.join(work, "geometry")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t")
                if len(parts) == 5:
                    found[parts[0]] = tuple(int(p) for p in parts[1:])
    return found


def main(work, shot):
    with open(os.path.join(work, "forms.json"), encoding="utf-8") as f:
        forms = json.load(f)
    where = geometry(work)
    if shot:
        print("demo: screenshot in %s (the whole screen). It shows:" % shot)
    else:
        print("demo: on the screen:")
    for i, form in enumerate(forms):
        at = where.get(form["title"])
        place = " at %d,%d" % at[:2] if at else ""
        size = "%dx%d" % at[2:] if at else "%dx%d" % (form["width"], form["height"])
        print('  form %d "%s": a %s window area%s (%s), %s.' % (i, form["title"], size, place, form["what"],
                                                               form["looks"]))
        print('    Top line: the stand-in\'s label "stand-in player: SWF 10 %dx%d".' % (form["width"],
                                                                                     form["height"]))
        shown = results(os.path.join(work, "form%d.transcript" % i), form.get("calls", []))
        if shown:
            print("    Below it, one a line, each call and its result:")
            for v in shown:
                print("      " + v)
        else:
            print("    No call results came back (see the transcript).")
    print("demo: transcripts, one a form: %s" % ", ".join(
        "%s (%s)" % (os.path.join(work, "form%d.transcript" % i), form["title"]) for i, form in enumerate(forms)))
    print("demo: every line of both: %s" % os.path.join(work, "transcript"))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "")
