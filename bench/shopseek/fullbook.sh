# The full-size generated book built into a directory the lookup can run in:
# sourced by the shopseek bench scripts after they set $build (the build
# directory, absolute) and $work (a scratch directory they remove).
#
# Gives $work/rel (the release and its summary.txt) and $work/db (the
# directory dirmill built, its notes files, dir_scr.scr and panelp.cnf).
# BOOK_SERVED=MIN,MAX gives the generator's range of places a florist serves
# (say 40,120 for a book about three times as dense).
echo "== full-size book and its directory"
python3 tools/genrelease/genrelease.py --root "$work/rel" --scale "${BOOK_SCALE:-full}" ${BOOK_SERVED:+--served "$BOOK_SERVED"} --summary "$work/rel/summary.txt" >/dev/null
mkdir "$work/db"
(cd "$work/db" && "$build/dirmill/dirmill" -f "$work/rel/dirmill.params" </dev/null >/dev/null)
"$build/tools/mknotes/mknotes" "$work/db" >/dev/null
cp "$build/shopseek/dir_scr.scr" forms/panelp.cnf "$work/db/"
