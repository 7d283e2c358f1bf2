#!/usr/bin/env python3
"""A line plan for the example stagger recording, made from its own supports.

    /usr/bin/python3 tools/example-plan.py SUPPORTS.csv PLAN.csv

SUPPORTS.csv is the supports file of `railmeas stagger` on the example
recording with positions (km,stagger,...,turning_point). Every row that is a
support becomes a plan support: named by its km post and its number after it
(`12/1` is the first support after km 12), at its km, with a design stagger
of its measured stagger rounded to 10 mm. The plan is CSV: support,km,stagger.
"""
import csv
import math
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], newline="") as f:
        rows = [r for r in csv.DictReader(f) if r.get("turning_point", "support") == "support" and r["stagger"]]
    numbers = {}
    with open(sys.argv[2], "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["support", "km", "stagger"])
        for r in rows:
            km = float(r["km"])
            post = math.floor(km)
            numbers[post] = numbers.get(post, 0) + 1
            out.writerow([f"{post}/{numbers[post]}", r["km"], "%d" % (round(float(r["stagger"]) / 10) * 10)])


if __name__ == "__main__":
    main()
