#!/usr/bin/env bash
# The test command. Installs what is missing in tiers (scripts/setup.sh), builds and runs every test
# against a private MariaDB on 127.0.0.1, then runs them all again in a clang build under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), fuzzes, builds and tests on Qt 6
# (build-qt6/), then the Windows build under Wine (scripts/wintest.sh). Every stage runs that can:
# a failed test stage does not stop the next, a stage whose tier or build is missing is skipped
# with one line saying why. Ends with one table of the stages; fails if any stage failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh
stages_begin
trap stages_discard EXIT

# Set-up: its tiers are stages of their own.
SETUP_BUILD=0 bash scripts/setup.sh || true

# stage KEY TITLE "NEEDED STAGES" COMMAND...: runs when every needed stage passed.
stage() {
    local key=$1 title=$2 needs why
    read -ra needs <<< "$3"
    why=$(stage_needs "${needs[@]}")
    shift 3
    if [ -n "$why" ]; then stage_skip "$key" "$title" "$why"; else stage_run "$key" "$title" "$@" || true; fi
}

# --- Builds -----------------------------------------------------------------------------------
stage qt5-build "Qt 5 build" setup-linux env SETUP_TIERS=none bash scripts/setup.sh
stage wincheck-qt5 "Windows compile check (Qt 5 headers)" "setup-linux setup-windows" bash scripts/wincheck.sh

# -O1 without debug info keeps the second build short; ccache serves both trees.
build_asan() {
    cmake -S . -B build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE= \
        -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 -DTICKVANE_SANITIZERS=ON -DTICKVANE_BENCHMARKS=OFF >/dev/null
    cmake --build build-asan -j"$(nproc)"
}
stage asan-build "sanitizer build" setup-linux build_asan

# The same sources on Debian's Qt 6; the benchmarks stay with the Qt 5 build. Unoptimised, so that
# what an optimiser hides (a virtual call devirtualised during a destructor) aborts a test here.
build_qt6() {
    cmake -S . -B build-qt6 -DTICKVANE_QT=6 -DCMAKE_BUILD_TYPE=Debug -DTICKVANE_BENCHMARKS=OFF >/dev/null
    cmake --build build-qt6 -j"$(nproc)"
}
stage qt6-build "Qt 6 build (-O0)" "setup-linux setup-qt6" build_qt6
# The Windows-only files against Qt 6's headers too.
stage wincheck-qt6 "Windows compile check (Qt 6 headers)" "setup-linux setup-qt6 setup-windows" \
    env WINCHECK_QT_INCLUDE=/usr/include/x86_64-linux-gnu/qt6 bash scripts/wincheck.sh

# --- Tests ------------------------------------------------------------------------------------
work=$(mktemp -d /tmp/tickvane-test.XXXXXX)
# First free loopback port from 3317 on (a developer's own server may hold one).
port=${TICKVANE_TEST_MYSQL_PORT:-}
if [ -z "$port" ]; then
    for candidate in $(seq 3317 3399); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
    done
fi
cleanup() {
    if [ -f "$work/mariadb/pid" ]; then bash scripts/mariadb.sh stop "$work/mariadb" "$port"; fi
    rm -rf "$work"
    stages_discard
}
trap cleanup EXIT
stage mariadb "MariaDB on 127.0.0.1:$port" setup-linux bash scripts/mariadb.sh start "$work/mariadb" "$port"

export TICKVANE_TEST_MYSQL="mysql://tick:tick@127.0.0.1:$port/"
export XDG_RUNTIME_DIR="$work/xdg"; mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
tests() { ctest --test-dir "$1" --output-on-failure --timeout 300; }
stage qt5-tests "Qt 5 tests" "qt5-build mariadb" tests build
# Leak suppressions: tests/sanitizer/lsan.supp.
stage asan-tests "sanitizer tests" "asan-build mariadb" tests build-asan
stage fuzz "fuzz" "setup-linux setup-fuzz" bash scripts/fuzz.sh
stage qt6-tests "Qt 6 tests" "qt6-build mariadb" tests build-qt6

# --- Windows ----------------------------------------------------------------------------------
# scripts/wintest.sh adds its stages (Windows build, tests under Wine, installer, end to end).
windows_stages=(win-build "Windows build" win-tests "Windows tests under Wine"
                win-installer "installer" win-endtoend "end-to-end under Wine")
why=$(stage_needs setup-linux setup-windows)
if [ -n "$why" ]; then
    for ((i = 0; i < ${#windows_stages[@]}; i += 2)); do
        stage_skip "${windows_stages[i]}" "${windows_stages[i + 1]}" "$why"
    done
else
    wintest_status=0
    bash scripts/wintest.sh || wintest_status=$?
    # A stop the script did not put in its own rows.
    if [ $wintest_status -ne 0 ] && ! grep -qP '^win-[^\t]*\t[^\t]*\tfailed\t' "$TICKVANE_STAGES"; then
        stage_record win-run "Windows run (scripts/wintest.sh)" failed 0 "exit status $wintest_status"
    fi
fi

stages_end
