#!/usr/bin/env bash
# Sets up, builds and runs every test against a private MariaDB on 127.0.0.1, then runs them all
# again in a clang build under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), in a
# build on Qt 6 (build-qt6/), then the Windows build under Wine (scripts/wintest.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/wincheck.sh

# -O1 without debug info keeps the second build short; ccache serves both trees.
cmake -S . -B build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE= -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 \
    -DTICKVANE_SANITIZERS=ON -DTICKVANE_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$(nproc)"

# --- Qt 6 -----------------------------------------------------------------------------------
# The same sources on Debian's Qt 6; the benchmarks stay with the Qt 5 build. The Windows-only
# files are compiled against Qt 6's headers too.
WINCHECK_QT_INCLUDE=/usr/include/x86_64-linux-gnu/qt6 bash scripts/wincheck.sh
cmake -S . -B build-qt6 -DTICKVANE_QT=6 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTICKVANE_BENCHMARKS=OFF >/dev/null
cmake --build build-qt6 -j"$(nproc)"
# ---------------------------------------------------------------------------------------------

work=$(mktemp -d /tmp/tickvane-test.XXXXXX)
# First free loopback port from 3317 on (a developer's own server may hold one).
port=${TICKVANE_TEST_MYSQL_PORT:-}
if [ -z "$port" ]; then
    for candidate in $(seq 3317 3399); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
    done
fi
cleanup() { bash scripts/mariadb.sh stop "$work/mariadb" "$port"; rm -rf "$work"; }
trap cleanup EXIT
bash scripts/mariadb.sh start "$work/mariadb" "$port"

export TICKVANE_TEST_MYSQL="mysql://tick:tick@127.0.0.1:$port/"
export XDG_RUNTIME_DIR="$work/xdg"; mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
# Both runs always run; either failing fails the command.
status=0
ctest --test-dir build --output-on-failure --timeout 300 || status=1
echo "Sanitizer build (leak suppressions: tests/sanitizer/lsan.supp):"
ctest --test-dir build-asan --output-on-failure --timeout 300 || status=1
bash scripts/fuzz.sh || status=1
echo "Qt 6 build:"
ctest --test-dir build-qt6 --output-on-failure --timeout 300 || status=1
# The Windows build under Wine, when TICKVANE_WIN_QT names the Windows Qt (else one line says why not).
bash scripts/wintest.sh || status=1
exit $status
