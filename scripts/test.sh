#!/usr/bin/env bash
# The project's one test command: checks (and on Debian installs) what the
# build needs, builds the tree twice (plain with warnings as errors, and under
# AddressSanitizer + UBSan), and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

need_pkgs=()
have() { dpkg -s "$1" >/dev/null 2>&1; }
for p in g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev tmux \
         python3 python3-dbfread python3-dbf dbview clang libclang-rt-14-dev libsqlite3-dev; do
  have "$p" || need_pkgs+=("$p")
done
if ((${#need_pkgs[@]})); then
  echo "Installing: ${need_pkgs[*]}"
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need_pkgs[@]}"
fi

# The interop tests read tables with the Debian readers, whatever python is first on PATH.
export DWX_PYTHON=/usr/bin/python3

JOBS=$(nproc 2>/dev/null || echo 2)

build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$ROOT" -B "$ROOT/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDWX_WERROR=ON "$@" >/dev/null
  cmake --build "$ROOT/$dir" -j "$JOBS"
}

echo "== plain build (warnings as errors)"
build build-ci
(cd build-ci && ctest --output-on-failure -j "$JOBS")

echo "== AddressSanitizer + UBSan build"
build build-asan -DDWX_SANITIZE=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$JOBS")

if command -v clang++ >/dev/null; then
  # Each target writes its seed corpus (made from the sample data) when run
  # with DWX_FUZZ_SEEDS, then fuzzes for a short while from those seeds and
  # what earlier runs kept; fuzz/README.md tells how to run them longer.
  echo "== fuzz targets (short run)"
  cmake -S "$ROOT" -B "$ROOT/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DDWX_FUZZ=ON \
        -DDWX_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$ROOT/build-fuzz" -j "$JOBS"
  for f in "$ROOT"/build-fuzz/fuzz/*_fuzz; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    seeds="$ROOT/build-fuzz/seeds/$name"
    corpus="$ROOT/build-fuzz/corpus/$name"
    rm -rf "$seeds"
    mkdir -p "$corpus"
    DWX_FUZZ_SEEDS="$seeds" "$f" || { echo "fuzzer $name could not write its seeds"; exit 1; }
    (cd "$ROOT/build-fuzz" && "$f" -max_total_time=15 -timeout=10 -rss_limit_mb=1024 \
        "$corpus" "$seeds" >"$ROOT/build-fuzz/$name.log" 2>&1) \
      || { echo "fuzzer $name found a fault:"; tail -30 "$ROOT/build-fuzz/$name.log"; exit 1; }
    echo "$name: 15 s clean ($(grep -o 'DONE.*' "$ROOT/build-fuzz/$name.log" | head -1))"
  done
fi
echo "All tests passed."
