#!/usr/bin/env bash
# The main job on a fresh Debian machine: install what the build needs, build
# the four programs the demo runs (no tests, no benchmarks) into build-demo/,
# generate the small sample book, build its directory with dirmill in a fresh
# out/demo, and show what a shop owner looks at: what the directory holds, a
# florist found by its code, and how to try the lookup on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=build-demo
echo "== building dirmill, mknotes, dirinfo and shopseek in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DTNZ_BUILD_TESTS=OFF -DTNZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target dirmill mknotes dirinfo shopseek | grep -v '^\[' || true
bin=$PWD/$build

release=out/release
demo=out/demo
rm -rf "$release" "$demo"
mkdir -p "$demo"
echo "== generating the sample book under $release"
python3 tools/genrelease/genrelease.py --root "$release" --summary "$release/summary.txt" >/dev/null
echo "== building its directory with dirmill in $demo"
(cd "$demo" && "$bin/dirmill/dirmill" -f ../release/dirmill.params </dev/null)
# The shop's notes files, made once; a rebuild of the directory never
# touches them. The lookup reads its screens and the forms engine its
# settings from the working directory.
"$bin/tools/mknotes/mknotes" "$demo" >/dev/null
cp "$bin/shopseek/dir_scr.scr" forms/panelp.cnf "$demo/"

echo
echo "== what the directory holds"
"$bin/tools/dirinfo/dirinfo" "$demo"

summary() { sed -n "s/^$1=//p" "$release/summary.txt"; }
florist=$(summary sample.florist)
echo
echo "== florist $florist, found by its code"
(cd "$demo" && "$bin/shopseek/shopseek" --search_type=FloristByFlstcd "--flstcd=$florist" \
  --output_filename=result.txt </dev/null)
# result.txt is what the shop's point-of-sale program reads, one value a
# line after an empty one; shown here with names, the empty values left out.
printf '%s\n' "" "wire service" "florist code" "city" "state" "zip" "shop's city" "shop's state" \
  "postal code" "shop" "phone" "phone 2" "fax" "country" "network" >"$demo/result.names"
awk 'NR == FNR { name[FNR] = $0; next }
     $0 != "" && $0 !~ /^\(   \)/ { printf "  %-13s %s\n", name[FNR], $0 }' "$demo/result.names" "$demo/result.txt"
rm "$demo/result.names"

shopseek=../../$build/shopseek/shopseek
cat <<TRY

== try the lookup yourself, in a terminal of at least 80 x 25
  cd $demo

  The clerk's florist search, the zip $(summary sample.zip) filled in:
    $shopseek --search_type=FloristByZip --postcd=$(summary sample.zip) --output_filename=result.txt --davlog=davlog.txt
  Down Down to the state field, type $(summary sample.city.state) (F1 there lists the states), F10;
  pick a city with the arrows and Enter; the arrows move through the ranked
  florists, Enter writes the one highlighted to result.txt, Escape goes back
  and, on the search panel, ends.

  The facility lookup (hospitals, funeral homes, ...):
    $shopseek --search_type=Facility --output_filename=result.txt
  the arrows and Enter pick a facility; A, H, F, R show one kind, Alt+N its
  notes; Escape ends.

  The product browser:
    $shopseek --search_type=Product --output_filename=result.txt
  Enter on the blank code lists every product; a letter goes to the description
  order there, 0 to the item order, F3 filters, Alt+R shows the recipe, Alt+D the
  description, Enter picks, Escape ends.

  F1 on any field says what it takes; result.txt holds the choice.
TRY
