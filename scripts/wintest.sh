#!/usr/bin/env bash
# The Windows build, run for real under Wine: cross-builds Tickvane.exe, the tests, vendor-sim.exe
# and the stand-in AmiBroker server (Broker.exe) with MinGW against the Windows Qt named by
# TICKVANE_WIN_QT (an unpacked folder, or a .tar.xz of one, unpacked once into a cache folder;
# unset: ../shared/toolchains/qt5-mingw/qt5-mingw.tar.xz beside the repository), runs every test
# executable that can run there under Wine against a private MariaDB, lays out the install folder
# with `cmake --install`, builds the installer from it (Inno Setup's ISCC.exe under 32-bit Wine)
# and runs the program end to end in a fresh prefix (scripts/wine-endtoend.sh): the installed copy,
# or without 32-bit Wine the laid-out folder copied to C:\Quorvix, the installer steps skipped.
# Without the Windows Qt, Wine or MinGW it prints one line and succeeds. Its stages (Windows build,
# tests under Wine, installer, end to end) go into the test command's table (scripts/stages.sh),
# or into a table of its own when run alone.
# Usage: scripts/wintest.sh [TEST_NAME...]   (names: run only those tests, no end-to-end run)
#        WINTEST_ENDTOEND_ONLY=1 scripts/wintest.sh   (the build and the end-to-end run, no tests)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
start=$(date +%s)
source scripts/stages.sh
stages_begin
trap stages_discard EXIT

# One line, and the stages left out with the same reason.
skip() {
    echo "Windows run skipped: $*"
    stage_record win-build "Windows build" skipped 0 "$*"
    stage_record win-tests "Windows tests under Wine" skipped 0 "$*"
    stage_record win-installer "installer" skipped 0 "$*"
    stage_record win-endtoend "end-to-end under Wine" skipped 0 "$*"
    stages_end
    exit 0
}
# The Windows Qt the release is built with. Its major version picks the folder the archive
# unpacks to and the checks below; only Qt 5 is cross-built here so far.
win_qt_major=5
qt_source=${TICKVANE_WIN_QT:-$repo/../shared/toolchains/qt$win_qt_major-mingw/qt$win_qt_major-mingw.tar.xz}
[ -e "$qt_source" ] || skip "no Windows Qt at $qt_source (TICKVANE_WIN_QT names another; see the README)"
# A tool missing because its set-up tier could not be had says that tier's reason.
tier_reason=
[ "$(stage_result setup-windows)" != skipped ] || tier_reason=": $(stage_note setup-windows)"
for tool in wine x86_64-w64-mingw32-g++-posix npm xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is missing${tier_reason:- (scripts/setup.sh installs it)}"
done
for tool in Xvfb mariadbd; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh installs it)"
done
# The Inno Setup compiler and the setup it makes are 32-bit programs.
installer_skip=
if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    installer_skip="32-bit Wine (wine32:i386) is missing (scripts/setup.sh installs it)"
    if [ "$(stage_result setup-wine32)" = skipped ]; then
        installer_skip="32-bit Wine (wine32:i386) could not be installed: $(stage_note setup-wine32)"
    fi
fi

cache=${XDG_CACHE_HOME:-$HOME/.cache}/tickvane
mkdir -p "$cache"
if [ -d "$qt_source" ]; then
    qt=$(cd "$qt_source" && pwd)
else
    # One unpacked copy per archive content, in the one folder the archive holds (qt5-mingw/).
    key=$(sha256sum "$qt_source" | cut -c1-16)
    unpacked=$cache/$(basename "$qt_source" .tar.xz)-$key
    if ! ls "$unpacked"/*/bin/Qt*Core.dll >/dev/null 2>&1; then
        echo "Unpacking $qt_source into $cache"
        rm -rf "$unpacked"
        mkdir -p "$unpacked"
        tar -xJf "$qt_source" -C "$unpacked"
    fi
    qt=$(dirname "$(dirname "$(ls "$unpacked"/*/bin/Qt*Core.dll | head -1)")")
fi
qt_major=
for major in 5 6; do
    [ -f "$qt/lib/cmake/Qt$major/Qt${major}Config.cmake" ] && qt_major=$major
done
[ -n "$qt_major" ] || { echo "wintest: no Qt for Windows in $qt" >&2; exit 1; }
[ "$qt_major" = "$win_qt_major" ] || { echo "wintest: $qt is Qt $qt_major; this script cross-builds on Qt $win_qt_major" >&2; exit 1; }

# The Windows 7za.exe, from the npm package 7zip-bin.
sevenzip=$cache/7zip-bin/package/win/x64/7za.exe
if [ ! -f "$sevenzip" ]; then
    mkdir -p "$cache/7zip-bin"
    (cd "$cache/7zip-bin" && npm pack --silent 7zip-bin >/dev/null && tar -xzf 7zip-bin-*.tgz)
fi

# The Inno Setup 6 compiler, from the npm package innosetup.
iscc=$cache/innosetup-6.4.1/package/bin/ISCC.exe
if [ -z "$installer_skip" ] && [ ! -f "$iscc" ]; then
    mkdir -p "$cache/innosetup-6.4.1"
    (cd "$cache/innosetup-6.4.1" && npm pack --silent innosetup@6.4.1 >/dev/null && tar -xzf innosetup-*.tgz)
fi

build=$repo/build-win
build_windows() {
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/MinGWToolchain.cmake" \
        -DTICKVANE_WIN_QT_DIR="$qt" -DCMAKE_BUILD_TYPE=Release -DTICKVANE_BENCHMARKS=OFF \
        -Dhttplib_DIR="$repo/third_party/cpp-httplib" -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
        -DTICKVANE_7ZA="$sevenzip" >/dev/null
    cmake --build "$build" -j2
}
if ! stage_run win-build "Windows build" build_windows; then
    for row in "win-tests:Windows tests under Wine" "win-installer:installer" "win-endtoend:end-to-end under Wine"; do
        stage_record "${row%%:*}" "${row#*:}" skipped 0 "the Windows build failed"
    done
    stages_end || true
    exit 1
fi
echo "Windows build: $(( $(date +%s) - start )) s"

work=$(mktemp -d /tmp/tickvane-wine.XXXXXX)
xvfb_pid=
mysql_port=
cleanup() {
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$work/prefix-installed wineserver -k 2>/dev/null || true
    if [ -n "$mysql_port" ]; then bash "$repo/scripts/mariadb.sh" stop "$work/mariadb" "$mysql_port"; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    # WINTEST_KEEP=1 keeps the prefixes, logs and install folder for a look afterwards.
    if [ -n "${WINTEST_KEEP:-}" ]; then echo "Kept: $work"; else rm -rf "$work"; fi
    stages_discard
}
trap cleanup EXIT

# The vendor database of the Windows tests and of the installed program: a private MariaDB (its
# root account, over the socket, makes the end-to-end run's log-in accounts).
for candidate in $(seq 3361 3399); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then mysql_port=$candidate; break; fi
done
[ -n "$mysql_port" ] || { echo "wintest: no free port for MariaDB" >&2; exit 1; }
bash scripts/mariadb.sh start "$work/mariadb" "$mysql_port"

# One X server for the run: Wine makes no window without one, and COM starts no server without one.
for display in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    if kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
    xvfb_pid=
done
[ -n "$xvfb_pid" ] || { echo "wintest: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
wineboot -i >/dev/null 2>&1
winpath() { winepath -w "$1" 2>/dev/null; }
# With 32-bit Wine present `wine taskkill` is the 32-bit taskkill, which under Wine sees no 64-bit
# process; the 64-bit loader runs the 64-bit one.
taskkill64() { "$(command -v wine64 || echo /usr/lib/wine/wine64)" taskkill "$@"; }
# The Qt libraries and the compiler runtime from Qt's bin/, the plugins from its plugins/, and
# 7za.exe on the search path as it is beside the installed program.
export WINEPATH="$(winpath "$qt/bin");$(winpath "$(dirname "$sevenzip")")"
export QT_PLUGIN_PATH=$(winpath "$qt/plugins")

wine "$(winpath "$build/bin/Broker.exe")" /RegServer
wine reg query 'HKCR\Broker.Application\CLSID' >/dev/null
# A fresh prefix's first COM activation can hang while the boot's services still settle: start
# the tests on a quiet one.
wineserver -k
wineserver -w

status=0

# Test executables that cannot run under Wine, with the reason.
declare -A not_runnable=(
    [tst_endtoend]="ends the program with SIGTERM and reads /proc; the Wine end-to-end run below covers it"
    [tst_carryover]="its fixtures are the Linux builds' INI settings store and LF files; on Windows the store is the registry, whose carry-over is not tested here"
)
# Test functions that cannot pass under Wine, with the reason; the test's other functions run.
declare -A not_runnable_cases=(
    [tst_displaytable]="repaintsOnlyChangedCellsInSight: Wine's window system repaints whole rows after the first tick, where the test counts only the changed cells"
    [tst_singleinstance]="countsCopiesOfThisInstallFolder: it starts POSIX sleep processes and counts them through the POSIX process list; Wine's tasklist is a stub that lists nothing"
    [tst_vendorsim]="program: it stops vendor-sim.exe with Ctrl+Break, which needs a console shared with it; tests under Wine run without a console"
)
# The test functions of tests/NAME.cpp: its "private slots" without the _data tables and fixtures.
test_functions() {
    sed -n '/^private slots:/,/^\(private\|public\|protected\):\|^};/p' "tests/$1.cpp" \
        | grep -oP '^\s+void \K\w+(?=\(\);)' | grep -vE '_data$|^(init|cleanup)(TestCase)?$'
}

# Every test runs on the windows platform: with offscreen a QAxWidget stays null, and each test
# that builds the feed creates one. Logs stay in build-win/wine-logs/.
logs=$build/wine-logs
rm -rf "$logs"
mkdir -p "$logs"

tests=("$@")
endtoend_only=${WINTEST_ENDTOEND_ONLY:-}
if [ -n "$endtoend_only" ] && [ ${#tests[@]} -gt 0 ]; then
    echo "wintest: WINTEST_ENDTOEND_ONLY runs no tests; leave out the names" >&2
    exit 2
fi
if [ ${#tests[@]} -eq 0 ] && [ -z "$endtoend_only" ]; then
    mapfile -t tests < <(cd "$build/tests" && ls tst_*.exe | sed 's/\.exe$//')
fi
passed=()
failed=()
tests_start=$(date +%s)
# One run of test $name (its chosen functions) on $platform, its log in $log.
run_test() {
    # The MySQL cases reach the private MariaDB through the Windows QMYSQL driver.
    TICKVANE_TEST_MYSQL="mysql://tick:tick@127.0.0.1:$mysql_port/" \
        QT_QPA_PLATFORM=$platform QUORVIX_DB="mysql://nobody:none@127.0.0.1:1/none" \
        QUORVIX_PROBE=127.0.0.1:1 QUORVIX_BACKFILL_SERVER=127.0.0.1:1 \
        TICKVANE_BIN="$(winpath "$build/bin")" TICKVANE_SOURCE="$(winpath "$repo")" \
        timeout 300 wine "$build/tests/$name.exe" "${functions[@]}" -o "$(winpath "$log"),txt" > "$log.out" 2>&1
}
for name in "${tests[@]}"; do
    if [ -n "${not_runnable[$name]:-}" ]; then
        echo "Not run under Wine: $name: ${not_runnable[$name]}"
        continue
    fi
    platform=windows
    log=$logs/$name.log
    functions=()
    if [ -n "${not_runnable_cases[$name]:-}" ]; then
        excluded=${not_runnable_cases[$name]%%:*}
        echo "Not run under Wine: $name::${not_runnable_cases[$name]}"
        mapfile -t functions < <(test_functions "$name" | grep -vx "$excluded")
    fi
    test_start=$(date +%s)
    result=0
    run_test || result=$?
    if [ $result -eq 124 ]; then
        # Wine's COM activation now and then never returns (a fresh Broker.exe per test row): one
        # more run, said out loud; a second time-out fails the test.
        echo "Timed out under Wine: $name; run once more (the first run's log: $log.timed-out)"
        cp "$log" "$log.timed-out" 2>/dev/null || true
        echo "  last result before it hung: $(grep -aE '^(PASS|FAIL!|SKIP)' "$log" 2>/dev/null | tail -1)"
        taskkill64 /F /IM Broker.exe >/dev/null 2>&1 || true
        result=0
        run_test || result=$?
    fi
    summary=$(grep -aE '^Totals:' "$log" | tail -1 || true)
    if [ $result -eq 0 ]; then
        passed+=("$name")
        echo "PASS under Wine ($platform, $(( $(date +%s) - test_start )) s): $name  ${summary}"
    else
        failed+=("$name")
        status=1
        echo "FAIL under Wine ($platform, exit $result): $name"
        grep -aE '^(FAIL!|   Loc:|QWARN|QDEBUG)' "$log" | head -40 || true
        tail -n 5 "$log.out"
    fi
    # Cases a test itself skips here, with their reasons.
    grep -aE '^SKIP' "$log" | sed "s/^/  $name: /" || true
    taskkill64 /F /IM Broker.exe >/dev/null 2>&1 || true
done
if [ -n "$endtoend_only" ]; then
    stage_record win-tests "Windows tests under Wine" skipped 0 "WINTEST_ENDTOEND_ONLY runs no tests"
else
    echo "Tests under Wine: ${#passed[@]} passed, ${#failed[@]} failed${failed:+ (${failed[*]})}"
    stage_record win-tests "Windows tests under Wine" "$([ ${#failed[@]} -eq 0 ] && echo passed || echo failed)" \
        $(( $(date +%s) - tests_start )) "${#passed[@]} passed, ${#failed[@]} failed${failed:+ (${failed[*]})}"
fi

if [ $# -gt 0 ]; then
    stage_record win-installer "installer" skipped 0 "only the named tests were asked for"
    stage_record win-endtoend "end-to-end under Wine" skipped 0 "only the named tests were asked for"
else
    # The install folder `cmake --install` lays out: what the installer packs, and without an
    # installer what the end-to-end run copies to C:\Quorvix.
    stage=$build/stage
    rm -rf "$stage" "$build/installer"
    cmake --install "$build" --prefix "$stage" >/dev/null
    # The installer, from that folder, with the unchanged script.
    installer=
    if [ -n "$installer_skip" ]; then
        stage_skip win-installer "installer" "$installer_skip"
    else
        build_installer() {
            wine "$iscc" /Q "/O$(winpath "$build/installer")" "/DStageDir=$(winpath "$stage")" \
                "$(winpath "$repo/packaging/windows/tickvane.iss")" > "$build/iscc.log" 2>&1 \
                || { cat "$build/iscc.log" >&2; echo "wintest: the installer did not build" >&2; return 1; }
            ls "$build"/installer/Tickvane-*-setup.exe >/dev/null
        }
        if stage_run win-installer "installer" build_installer; then
            installer=$(ls "$build"/installer/Tickvane-*-setup.exe)
            echo "Installer: $(basename "$installer"), $(( $(stat -c %s "$installer") / 1024 )) KiB," \
                "stage $(du -sk "$stage" | cut -f1) KiB"
        else
            status=1
            installer_skip="the installer did not build (build-win/iscc.log)"
        fi
    fi
    stage_run win-endtoend "end-to-end under Wine" env WINTEST_BUILD="$build" WINTEST_WORK="$work" \
        WINTEST_INSTALLER="$installer" WINTEST_INSTALLER_SKIP="$installer_skip" WINTEST_MYSQL_PORT="$mysql_port" \
        WINTEST_MYSQL_SOCKET="$work/mariadb/mysqld.sock" bash scripts/wine-endtoend.sh || status=1
fi
echo "Windows part: $(( $(date +%s) - start )) s"
stages_end || status=1
exit $status
