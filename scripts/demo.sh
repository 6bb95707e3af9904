#!/usr/bin/env bash
# The conversion on the bundled sample: builds `convert`, lays out
#   demo/DWXO20   the new version's directory, holding only REPORTS.DWX
#   demo/DWX      a fresh copy of the sample old data (data/old-sample)
# maps drive C: to demo/, sends printing to demo/PRINTER.TXT, and starts
# `convert` in demo/DWXO20; when it ends, shows how to export the new
# database with `dwxexport`. Every run starts again from a fresh copy.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build-demo"
DEMO="$ROOT/demo"

# On a fresh Debian machine, what the build needs is installed first.
need_pkgs=()
for p in g++ cmake make libncurses-dev libsqlite3-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || need_pkgs+=("$p")
done
if ((${#need_pkgs[@]})) && command -v apt-get >/dev/null; then
  echo "Installing: ${need_pkgs[*]}"
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need_pkgs[@]}"
fi

echo "== building convert, dwxexport and dwxcheck"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDWX_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" --target convert dwxexport dwxcheck >/dev/null

rm -rf "$DEMO"
mkdir -p "$DEMO/DWXO20"
cp "$ROOT/data/REPORTS.DWX" "$DEMO/DWXO20/"
cp -r "$ROOT/data/old-sample" "$DEMO/DWX"

export DWX_DRIVE_C="$DEMO"
export DWX_PRN="$DEMO/PRINTER.TXT"
export COMSPEC='C:\COMMAND.COM'
export DWX_FILES=255

cat <<MSG

The new version's directory is  $DEMO/DWXO20
The old version's data are in   $DEMO/DWX   (drive C: is $DEMO)

When convert asks for the path to the old data, type   C:\\DWX   and press Enter.
Answer any box with the key it names; in the problem list use the arrow keys,
PgUp and PgDn, and Esc to leave it. Printing goes to $DEMO/PRINTER.TXT.
Press Enter to start.
MSG
read -r _ || true
cd "$DEMO/DWXO20"
status=0
"$BUILD/convert/convert" || status=$?

cat <<MSG

The new database is in $DEMO/DWXO20. To take it to other software, every value
kept (an SQLite database, or one CSV file per table):
  $BUILD/dwxexport/dwxexport --sqlite $DEMO/parish.sqlite $DEMO/DWXO20
  $BUILD/dwxexport/dwxexport --csv $DEMO/csv $DEMO/DWXO20
To check it (every table, index and link; --repair builds damaged indexes afresh):
  $BUILD/dwxcheck/dwxcheck $DEMO/DWXO20
MSG
exit $status
