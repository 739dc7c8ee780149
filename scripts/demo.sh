#!/usr/bin/env bash
# The main job on a fresh Debian machine: install what the build needs, build,
# generate the small sample directory book, build its directory database with
# dirmill in a fresh out/demo, and show what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release

release=out/release
demo=out/demo
rm -rf "$release" "$demo"
mkdir -p "$demo"
echo "== generating the sample book under $release"
python3 tools/genrelease/genrelease.py --root "$release" --summary "$release/summary.txt"

echo "== dirmill -f $release/dirmill.params (in $demo)"
(cd "$demo" && ../../build/dirmill/dirmill -f ../release/dirmill.params </dev/null)
echo "dirmill finished with status 0"
echo "== mknotes $demo (the shop's notes files, once; a rebuild never touches them)"
build/tools/mknotes/mknotes "$demo"
# The lookup reads its screens and the forms engine its settings from the
# working directory.
cp build/shopseek/dir_scr.scr forms/panelp.cnf "$demo/"

echo
echo "== what was built"
(cd "$demo" && ls -l flordat.qnl floridx.qnl citydat.qnl cityidx.qnl zip_dat.qnl zip_idx.qnl \
  fac_dat.qnl fac_idx.qnl control.qnl weights.qnl categories.qnl variants.qnl occasions.qnl \
  products.qnl extproducts.qnl us-cdifcatm.txt)
echo
echo "== control.qnl"
cat "$demo/control.qnl"

florist=$(sed -n 's/^sample.florist=//p' "$release/summary.txt")
echo "== the directory as the lookup reads it, and florist $florist by its code"
build/dirmill/dirmill_dbcheck "$demo" "$florist"

echo
echo "== isamcheck of the four ISAM files and their indexes"
(cd "$demo" && ../../build/tools/isamcheck/isamcheck flordat.qnl floridx.qnl citydat.qnl cityidx.qnl \
  zip_dat.qnl zip_idx.qnl fac_dat.qnl fac_idx.qnl)
echo
echo "== the first city records as isamcheck dumps them"
(cd "$demo" && ../../build/tools/isamcheck/isamcheck --dump citydat.qnl | sed -n '3,6p' | cut -c1-150)

echo
echo "== shopseek --search_type=FloristByFlstcd --flstcd=$florist (result file out/demo/result.txt)"
(cd "$demo" && ../../build/shopseek/shopseek --search_type=FloristByFlstcd "--flstcd=$florist" \
  --output_filename=result.txt </dev/null)
cat "$demo/result.txt"
