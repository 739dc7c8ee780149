#!/usr/bin/env python3
"""dirmill with deltas, end to end.

    deltas_e2e.py DIRMILL DELTACHECK DBCHECK GENRELEASE

Builds the sample book twice in temporary directories: once with an empty
delta repository and once with the generator's integration deltas (a
directory and a product response file). The second database must differ from
the first by exactly what the delta files say; control.qnl names the newest
delta date, or the book's period when there are no deltas.
"""

import collections
import os
import struct
import subprocess
import sys
import tempfile

dirmill, deltacheck, dbcheck, genrelease = (os.path.abspath(a) for a in sys.argv[1:5])
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


def build(tmp, name, extra):
    root = os.path.join(tmp, name)
    summary = os.path.join(tmp, name + ".summary")
    subprocess.run([sys.executable, genrelease, "--root", root, "--summary", summary] + extra,
                   check=True, stdout=subprocess.DEVNULL)
    out = os.path.join(tmp, name + ".out")
    os.mkdir(out)
    run = subprocess.run([dirmill, "-f", os.path.join(root, "dirmill.params"), "-v", "1"], cwd=out,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace")
    check(run.returncode == 0, "%s: dirmill status %d" % (name, run.returncode))
    check(run.stderr == "", "%s: dirmill wrote to the error stream: %s" % (name, run.stderr[:500]))
    values = dict(line.rstrip("\n").split("=", 1) for line in open(summary))
    return out, run.stdout, values


def database(out, name):
    """Records as deltacheck lists them, with florist codes without their dash."""
    run = subprocess.run([deltacheck, out], capture_output=True, text=True, errors="replace")
    check(run.returncode == 0, "%s: deltacheck status %d %s" % (name, run.returncode, run.stderr))
    db = dict(city={}, zip=collections.defaultdict(list), facility={}, florist={})
    for line in run.stdout.splitlines():
        kind, key, *rest = line.replace("-", "").split("|")
        check(kind != "broken", "%s: %s" % (name, line))
        if kind == "zip":
            db["zip"][key].append(rest)
        elif kind in db:
            db[kind][key] = rest
    # Sound as the lookup reads it: every entry leads to a florist record.
    run = subprocess.run([dbcheck, out], capture_output=True, text=True, errors="replace")
    check(run.returncode == 0, "%s: dbcheck status %d %s" % (name, run.returncode, run.stderr[:2000]))
    return db


def products(out):
    """products.qnl: item numbers and descriptions by index."""
    data = open(os.path.join(out, "products.qnl"), "rb").read()
    count = struct.unpack_from("<I", data, 0)[0]
    items = []
    for i in range(count):
        r = data[4 + 74 * i: 4 + 74 * (i + 1)]
        items.append((r[8:16].decode("latin-1").rstrip(" \0"), r[18:48].decode("latin-1").rstrip(" \0")))
    return items


def entries(text):
    return collections.Counter(e for e in text.split(",") if e)


def stocked(db, florist, catalogue):
    text = db["florist"][florist][3]
    return collections.Counter(catalogue[int(i)][0] if int(i) < len(catalogue) else "?"
                               for i in text.split(",") if i)


with tempfile.TemporaryDirectory() as tmp:
    base_out, _, _ = build(tmp, "plain", [])
    delta_out, log, s = build(tmp, "deltas", ["--integration-deltas"])
    v = lambda key: s["idelta." + key]

    # Without deltas the control file names the book's period.
    check(open(os.path.join(base_out, "control.qnl")).read() == "Quarnelle Nov-Jan 2026\n\n\n",
          "control.qnl without deltas")
    check(open(os.path.join(delta_out, "control.qnl")).read() == "Quarnelle %s\n\n\n" % v("latest_date"),
          "control.qnl names the newest delta date")

    base, new = database(base_out, "plain"), database(delta_out, "deltas")
    added_florist = v("florist.added")

    # Cities: a change keeps the served-by records, an add gets its listings.
    renamed = new["city"].get(v("city.renamed"))
    check(renamed is not None and renamed[1] == v("city.renamed.name"), "renamed city: %s" % renamed)
    if renamed:
        check(entries(renamed[2]) == entries(base["city"][v("city.renamed")][2]) +
              collections.Counter([added_florist + ":3"]),
              "renamed city keeps its served-by records and gains the ASB listing with its level")
    check(not any(c[1] == v("city.renamed.old_name") and n == v("city.renamed")
                  for n, c in new["city"].items()), "renamed city under its old name")
    overridden = new["city"].get(v("city.overridden"))
    check(overridden is not None and overridden[1] == v("city.overridden.name"),
          "the later city delta wins: %s" % overridden)
    if overridden:
        check(entries(overridden[2]) == entries(base["city"][v("city.overridden")][2]),
              "changed city keeps its served-by records")
    added = new["city"].get(v("city.added"))
    check(added == [v("city.state"), v("city.added.name"), added_florist + ":5"], "added city: %s" % added)
    check(len(new["city"]) == len(base["city"]) + 1, "city count")

    # Zips.
    check([z[1] for z in new["zip"].get(v("zip.added"), [])] == [added_florist + ":5"],
          "added zip: %s" % new["zip"].get(v("zip.added")))
    check(v("zip.deleted") in base["zip"] and v("zip.deleted") not in new["zip"], "deleted zip")

    # Facilities.
    changed = new["facility"].get(v("facility.changed"))
    check(changed is not None and changed[0] == v("facility.changed.name"), "changed facility: %s" % changed)
    if changed:
        check(entries(changed[1]) == entries(base["facility"][v("facility.changed")][1]),
              "changed facility keeps its served-by records")
    check(v("facility.deleted") not in new["facility"], "deleted facility")
    check(len(new["facility"]) == len(base["facility"]) - 1, "facility count")

    # Florists.
    f = new["florist"].get(added_florist)
    check(f is not None and f[:3] == [v("florist.added.names"), v("florist.added.phone1"),
                                      v("florist.added.text")], "added florist: %s" % f)
    f = new["florist"].get(v("florist.changed"))
    check(f is not None and f[:2] == [v("florist.changed.names"), v("florist.changed.phone1")],
          "changed florist: %s" % f)
    check(v("florist.deleted") in base["florist"] and v("florist.deleted") not in new["florist"],
          "deleted florist")
    check(new["florist"].get(v("florist.kept")) == base["florist"].get(v("florist.kept")),
          "a shop delta with an unknown city leaves the florist as it was")
    check("**** shopmaster XML delta record for %s" % v("florist.kept") in log,
          "the dropped shop delta is reported with -v")

    # Products: the catalogue and what each florist stocks, by item number.
    base_catalogue, new_catalogue = products(base_out), products(delta_out)
    new_items = [p[0] for p in new_catalogue]
    check(v("product.deleted") not in new_items, "deleted product")
    check(len(new_catalogue) == len(base_catalogue), "product count")
    check(new_catalogue[-1] == (v("product.added"), v("product.added.name")), "added product")
    base_items = [p[0] for p in base_catalogue]
    replaced = v("product.replaced")
    check(replaced in new_items and new_catalogue[new_items.index(replaced)][1] == v("product.replaced.name"),
          "replaced product")
    deleted = v("product.deleted")
    for florist in base["florist"]:
        if florist not in new["florist"]:
            continue
        expected = stocked(base, florist, base_catalogue)
        del expected[deleted]
        if florist == v("container.gainer"):
            for item in [v("container.gained")] + v("container.gained.items").split(","):
                if item != deleted and item in base_items and expected[item] == 0:
                    expected[item] = 1
        if florist == v("container.loser"):
            for item in [v("container.lost")] + v("container.lost.items").split(","):
                if expected[item] > 0:
                    expected[item] -= 1
        got = stocked(new, florist, new_catalogue)
        check(+got == +expected, "florist %s stocks %s, expected %s" % (florist, sorted(got.elements()),
                                                                        sorted(expected.elements())))

if failures:
    sys.exit(1)
print("dirmill with deltas: all checks passed")
