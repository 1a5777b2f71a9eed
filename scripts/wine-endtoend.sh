#!/usr/bin/env bash
# The Windows program as a trader gets it, under Wine, called by scripts/wintest.sh (which lays out
# the install folder with `cmake --install`, builds the installer from it, starts a private MariaDB
# and an X server): the installer run silently in a fresh prefix (without an installer, when there
# is no 32-bit Wine to build it, the laid-out folder copied to C:\Quorvix as the installer lays it,
# and the installer's own steps skipped, each with one line), then everything on
# C:\Quorvix\Tickvane.exe with nothing of ours on WINEPATH or QT_PLUGIN_PATH, the vendor database
# in MariaDB reached through QMYSQL with an account that logs in through the client's ed25519
# plugin, the Linux vendor-sim on 127.0.0.1.
#   0. install: exit status, log, uninstall entry, Start-menu shortcut, the start at sign-in (with
#      the installer only), the folder complete and writable, the database templates;
#   1. first start: account found, start-up backfill, live feed ~20 s; Broker.exe killed, the
#      object created again within 5 s, LoadDatabase again, imports resume; closed through
#      WM_CLOSE: SaveDatabase, Broker.exe ended by taskkill, choices in the registry, exit status 0;
#   2. second start: the selection read back from the registry; the end-of-day archive asked for
#      through the window (EOD button, then the dialog's Backfill, clicked with xdotool), unpacked
#      by 7za.exe and imported for the watch list's symbol; a start without a selection closed
#      while it asks for symbols: the process ends;
#   3. the daily restart (shortened), and a restart whose database log-in fails: both exit cleanly;
#      the start-up's wait for a database that is down, and for one whose port is black-holed;
#  3b. with our tasklist.exe in the prefix (Wine's lists nothing): --minimized beside an upgrade's
#      Setup processes: fed, no window mapped, shown from the tray icon; a second copy refused;
#   4. with the installer: run again over a running feed: the feed closed through its close
#      sequence, replaced, and started again, not refused as a second copy; the start at sign-in
#      kept; uninstall: the program and the start at sign-in gone, the trader's files and settings
#      kept; installed again, the settings found;
#   5. a newer version offered, the update tested and unpacked by 7za.exe beside C:\Quorvix, moved
#      in, and its ZentorUpdator.bat, started detached, replaces the running program's files.
# Checked from the automation journal, vendor-sim's request log, the program's log and the registry.
set -euo pipefail
trap 'echo "wine-endtoend: stopped at line $LINENO ($BASH_COMMAND)" >&2' ERR
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${WINTEST_BUILD:?set by scripts/wintest.sh}
work=${WINTEST_WORK:?set by scripts/wintest.sh}/endtoend
# No installer: WINTEST_INSTALLER_SKIP says why.
installer=${WINTEST_INSTALLER:-}
installer_skip=${WINTEST_INSTALLER_SKIP:-no installer}
mysql_port=${WINTEST_MYSQL_PORT:?set by scripts/wintest.sh}
mysql_socket=${WINTEST_MYSQL_SOCKET:?set by scripts/wintest.sh}
vendor_sim=${WINTEST_VENDOR_SIM:-$repo/build/bin/vendor-sim}
[ -x "$vendor_sim" ] || { echo "wine-endtoend: no Linux vendor-sim at $vendor_sim (scripts/setup.sh builds it)" >&2; exit 1; }
mkdir -p "$work"
user=E2E-WINE
# A fresh prefix: a trader's machine with Wine's own programs and the stand-in AmiBroker only.
export WINEPREFIX=${WINTEST_WORK}/prefix-installed
unset WINEPATH QT_PLUGIN_PATH
drive_c=$WINEPREFIX/drive_c
root=$drive_c/Quorvix
journal=$root/automation.log
requests=$work/requests.log
settings='HKCU\Software\Quorvix Company\Quorvix'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\{07F9A79A-DA54-4D92-8F02-4817CA00CDC7}_is1'

failures=0
check() { # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then echo "  ok: $what"; else echo "  FAILED: $what"; failures=$((failures + 1)); fi
}
utc_ms() { date -u +%Y-%m-%dT%H:%M:%S.%3NZ; }
wait_for() { # wait_for SECONDS COMMAND...: polls every 0.2 s
    local deadline=$(( $(date +%s) + $1 )); shift
    until "$@" 2>/dev/null; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}
# With 32-bit Wine present `wine taskkill` is the 32-bit taskkill, which under Wine sees no 64-bit
# process; the 64-bit loader runs the 64-bit one.
taskkill64() { "$(command -v wine64 || echo /usr/lib/wine/wine64)" taskkill "$@"; }
# A RefreshAll in the journal after its first N lines: the feed reached AmiBroker.
refreshed_after() { tail -n +$(( $1 + 1 )) "$journal" | grep -q $'\tRefreshAll()'; }
sql() { mariadb --no-defaults --socket="$mysql_socket" -uroot -N -e "$1"; }
program_log() { cat "$root"/logs/tickvane-*.log 2>/dev/null; }

# The vendor database, and the feed's MySQL account: it logs in through a client plugin
# (client_ed25519.dll), which the client library must find in the installed folder by itself.
sql "CREATE DATABASE IF NOT EXISTS tickvane_e2e CHARACTER SET utf8mb4"
[ "$(sql "SELECT COUNT(*) FROM information_schema.plugins WHERE plugin_name = 'ed25519'")" = 1 ] \
    || sql "INSTALL SONAME 'auth_ed25519'"
sql "CREATE USER IF NOT EXISTS 'feed'@'127.0.0.1' IDENTIFIED VIA ed25519 USING PASSWORD('feed25519');
     GRANT SELECT ON tickvane_e2e.* TO 'feed'@'127.0.0.1'"
vendor_db="mysql://tick:tick@127.0.0.1:$mysql_port/tickvane_e2e"
feed_db="mysql://feed:feed25519@127.0.0.1:$mysql_port/tickvane_e2e"

wineboot -i >/dev/null 2>&1
# Wine's own tasklist lists nothing, which would let every single-instance check pass: ours lists.
cp "$build/bin/tasklist.exe" "$drive_c/windows/system32/tasklist.exe"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}tasklist.exe=n"
wine "$(winepath -w "$build/bin/Broker.exe")" /RegServer
# A fresh prefix's first COM activation can hang while the boot's services still settle.
wineserver -k
wineserver -w

# --- 0. Install --------------------------------------------------------------------------------
if [ -n "$installer" ]; then
    echo "End to end under Wine (installed into C:\\Quorvix in $WINEPREFIX):"
else
    echo "End to end under Wine (the \`cmake --install\` folder copied to C:\\Quorvix in $WINEPREFIX):"
fi
# The first install chooses the start at sign-in; later runs name no task, as an upgrade that keeps
# the choice of the installation before.
setup_tasks=autostart
run_installer() { # run_installer LOG [VAR=VALUE...]: silently, as an administrator deploys it
    local log=$1; shift
    env "$@" wine "$(winepath -w "$installer")" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART "/LOG=$(winepath -w "$log")" \
        ${setup_tasks:+"/TASKS=$setup_tasks"}
}
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
starts_at_sign_in() { wine reg query "$run_key" /v Tickvane 2>/dev/null | grep -qF 'C:\Quorvix\Tickvane.exe" --minimized'; }
# Inno's 64-bit helper, which sets the folder's permissions, cannot talk to Setup through Wine's
# pipes ("Response message has wrong size"); Wine enforces no permissions anyway. Anything else
# the log calls an error fails the check.
wine_helper_lines='Helper: Response message has wrong size|Exception while (communicating with helper|setting permissions):|Failed to set permissions on directory|Helper process exited with failure code'
install_log_clean() { # install_log_clean LOG: its errors, if any, printed
    ! grep -aiE -A1 'error|exception|failed|abort|warning' "$1" | grep -avE "$wine_helper_lines|^--\$|^\s" | grep -aiE 'error|exception|failed|abort|warning'
}
install_started=$(date +%s%3N)
if [ -n "$installer" ]; then
    install_status=0
    run_installer "$work/install.log" || install_status=$?
    install_ms=$(( $(date +%s%3N) - install_started ))
    check "installed silently (exit status $install_status, $install_ms ms)" test "$install_status" -eq 0
    check "install log without errors" install_log_clean "$work/install.log"
    [ -f "$root/Tickvane.exe" ] || { echo "wine-endtoend: nothing installed"; tail -30 "$work/install.log"; exit 1; }
    check "the start at sign-in chosen: the user's Run value starts Tickvane.exe --minimized" starts_at_sign_in
    setup_tasks=
else
    echo "  skipped: the silent install, its log, the uninstall entry and the Start-menu shortcut: $installer_skip"
    mkdir -p "$root"
    cp -r "$build/stage/." "$root/"
    install_ms=$(( $(date +%s%3N) - install_started ))
fi
check "installed folder complete: every file of the stage" bash -c \
    "cd '$build/stage' && find . -type f | while read -r f; do cmp -s \"\$f\" '$root/'\"\$f\" || { echo \"    missing or different: \$f\"; exit 1; }; done"
check "the MySQL driver, its client library and the ed25519 log-in plugin beside the program" \
    test -f "$root/sqldrivers/qsqlmysql.dll" -a -f "$root/libmariadb.dll" -a -f "$root/client_ed25519.dll"
if [ -n "$installer" ]; then
    # /reg:64: with 32-bit Wine present, `wine reg` is the 32-bit reg.exe, which sees HKLM\Software's
    # 32-bit view.
    check "uninstall entry in the registry" bash -c "wine reg query '$uninstall_key' /v DisplayVersion /reg:64 | grep -q REG_SZ"
    check "Start-menu shortcut" bash -c "ls '$drive_c'/ProgramData/Microsoft/Windows/'Start Menu'/Programs/Tickvane.lnk \
        '$drive_c'/users/*/AppData/Roaming/Microsoft/Windows/'Start Menu'/Programs/Tickvane.lnk 2>/dev/null | grep -q ."
fi
check "the install folder is writable" bash -c \
    "wine cmd /c 'echo written> C:\\Quorvix\\write-check.txt' >/dev/null 2>&1 && grep -q written '$root/write-check.txt'"
rm -f "$root/write-check.txt"
check "the AmiBroker database templates (dbfiles)" bash -c \
    "for f in broker.master broker.watch broker.workspace; do cmp -s '$repo/install/dbfiles/'\$f '$root/dbfiles/'\$f || exit 1; done"
echo "  ${installer:+installer $(( $(stat -c %s "$installer") / 1024 )) KiB; }installed footprint $(du -sk "$root" | cut -f1) KiB in $(find "$root" -type f | wc -l) files; install $install_ms ms"

vendor_pid=
tickvane_pid=
stop_vendor() {
    if [ -n "$vendor_pid" ]; then kill "$vendor_pid" 2>/dev/null || true; wait "$vendor_pid" 2>/dev/null || true; fi
    vendor_pid=
}
cleanup() {
    stop_vendor
    if [ -n "$tickvane_pid" ]; then kill "$tickvane_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

start_vendor() { # start_vendor [OPTION...]
    : > "$work/vendor.out"
    "$vendor_sim" --port 0 --db "$vendor_db" --user "$user" --record "$requests" "$@" \
        > "$work/vendor.out" 2> "$work/vendor.err" &
    vendor_pid=$!
    address=
    wait_for 20 grep -q '^vendor-sim listening on' "$work/vendor.out" || { cat "$work/vendor.err" >&2; exit 1; }
    address=$(sed -n 's/^vendor-sim listening on \(127\.0\.0\.1:[0-9]*\)$/\1/p' "$work/vendor.out")
}

feed_environment() { echo QUORVIX_DB=$feed_db QUORVIX_USER_ID=$user QUORVIX_BACKFILL_SERVER=$address QUORVIX_PROBE=$address; }
start_tickvane() { # start_tickvane RUN_NAME [VAR=VALUE...]: later values win
    local name=$1; shift
    # No QUORVIX_ROOT: the program's own C:\Quorvix.
    env $(feed_environment) "$@" wine 'C:\Quorvix\Tickvane.exe' > "$work/$name.out" 2>&1 &
    tickvane_pid=$!
}
# The exit status of the run just ended: 0, or the crash Wine reports.
ended_cleanly() { # ended_cleanly WHAT
    local status=0
    wait "$tickvane_pid" 2>/dev/null || status=$?
    check "$1: exit status 0 ($status)" test "$status" -eq 0
    [ "$status" -eq 0 ] || grep -a -m3 -E 'Unhandled|page fault' "$work"/*.out | sed 's/^/    /'
    tickvane_pid=
}

# Starts the program and checks that the feed reaches AmiBroker; the vendor's requests from then on
# are last_live_request's.
start_until_fed() { # start_until_fed RUN_NAME WHAT
    requests_before=$(wc -l < "$requests")
    local lines
    lines=$(wc -l < "$journal")
    start_tickvane "$1"
    check "$2" wait_for 90 refreshed_after "$lines"
}
last_live_request() { tail -n +$((requests_before + 1)) "$requests" | grep -P '\tlive\t' | tail -1; }
# The last live request asks for NIFTY-I and ICICIBANK, and for no BANKNIFTY-I.
asks_for_stored_selection() {
    local request
    request=$(last_live_request)
    grep -q 'NIFTY-I' <<< "$request" && grep -q 'ICICIBANK' <<< "$request" && ! grep -q 'BANKNIFTY-I' <<< "$request"
}

# The trader's close: WM_CLOSE to the program's windows (taskkill without /F).
close_tickvane() {
    taskkill64 /IM Tickvane.exe >/dev/null 2>&1 || true
    check "closed: the program ended" wait_for 60 bash -c "! kill -0 $tickvane_pid"
    ended_cleanly "closed"
}

# A trader who has used the feed before (as the demo's): a selection, the FUTURE box ticked, AmiBroker
# ended on close. The other boxes are absent until the close writes them.
wine reg add "$settings" /v controlAmibroker /t REG_SZ /d true /f >/dev/null
wine reg add "$settings" /v selectedSymbolsList /t REG_MULTI_SZ /f >/dev/null \
    /d 'BANKNIFTY-I\0CRUDEOIL-I\0GOLDM-I\0SILVERM-I\0USDINR-I\0INDIAVIX\0ICICIBANK\0NIFTY-I'
wine reg add "$settings" /v corrExchList /t REG_MULTI_SZ /f >/dev/null \
    /d 'FUTURE\0MCX\0MCX\0MCX\0CURRENCY\0SPOTINDEX\0CASH\0FUTURE'
wine reg add "$settings" /v checkbox1 /t REG_SZ /d true /f >/dev/null
: > "$requests"

# --- 1. First start -----------------------------------------------------------------------------
start_vendor
start_tickvane first
check "the feed reaches AmiBroker (RefreshAll in the journal)" \
    wait_for 90 grep -q $'\tRefreshAll()' "$journal"
live_start=$(date +%s)
check "account found (log)" wait_for 15 grep -qa "account found for user ID $user" "$root"/logs/tickvane-*.log
check "LoadDatabase with the Windows path" \
    grep -qF $'LoadDatabase(QString&)\tC:\\Quorvix\\Amibroker\\QVF1000' "$journal"
sleep $(( 20 - ($(date +%s) - live_start) > 0 ? 20 - ($(date +%s) - live_start) : 0 ))
# The window under Wine's Windows style (its drawn row buttons); WINTEST_SCREENSHOT keeps a copy.
title="Tickvane $(sed -n 's/^project(Tickvane VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt") M"
import -window "$title" "$work/screenshot-wine.png" 2>/dev/null || import -window root "$work/screenshot-wine.png" 2>/dev/null || true
if [ -n "${WINTEST_SCREENSHOT:-}" ] && [ -s "$work/screenshot-wine.png" ]; then cp "$work/screenshot-wine.png" "$WINTEST_SCREENSHOT"; fi
imports_before=$(grep -cF $'\tImport(0,C:\\Quorvix\\rtimport.txt,C:\\Quorvix\\dataFormatRT.dll)' "$journal" || true)
check "live imports for 20 s, each followed by RefreshAll ($imports_before imports)" \
    awk -F'\t' -v n="$imports_before" '
        $2 ~ /^Import\(0,C:\\Quorvix\\rtimport\.txt,/ { pending = 1; next }
        pending && $2 == "RefreshAll()" { pairs++; pending = 0 }
        END { exit !(n >= 15 && pairs >= n - 1) }' "$journal"
check "start-up backfill requested and imported" \
    wait_for 90 bash -c "grep -qP '\tbackfill\t' '$requests' && grep -qF ',C:\\Quorvix\\dataFormat.dll)' '$journal'"

# AmiBroker dies under the feed.
lines_before_kill=$(wc -l < "$journal")
broker_pid=$(pgrep -f 'Broker\.exe' | head -1)
killed_at=$(date +%s%3N)
taskkill64 /F /IM Broker.exe >/dev/null 2>&1
# A killed Wine process may linger as a zombie until it is reaped: gone all the same.
check "Broker.exe killed (taskkill /F)" wait_for 10 bash -c "! ps -o stat= -p $broker_pid | grep -qv Z"
check "object created again and LoadDatabase again, then imports resume" \
    wait_for 30 awk -F'\t' -v skip="$lines_before_kill" '
        NR <= skip { next }
        $2 == "create Broker.Application" && $3 == "" { created = 1; next }
        created && $2 == "LoadDatabase(QString&)" { loaded = 1; next }
        loaded && $2 ~ /^Import\(0,/ { imported = 1 }
        END { exit !imported }' "$journal"
recreated_ms=$(awk -F'\t' -v skip="$lines_before_kill" 'NR > skip && $2 == "create Broker.Application" && $3 == "" { print $1; exit }' "$journal")
if [ -n "$recreated_ms" ]; then
    recreated_ms=$(date -u -d "$recreated_ms" +%s%3N)
    check "created again within 5 s of the kill ($(( recreated_ms - killed_at )) ms)" \
        test $(( recreated_ms - killed_at )) -le 5000
fi
# The log reaches its file on the writer's next round.
check "link lost and restored (log)" wait_for 15 bash -c "grep -qa 'AmiBroker link lost' '$root'/logs/tickvane-*.log \
    && grep -qa 'AmiBroker link restored' '$root'/logs/tickvane-*.log"
echo "  journal around the kill:"
awk -v from="$lines_before_kill" 'NR > from - 4 && NR <= from + 6 { print "    " $0 }' "$journal"

# Taken out now, so that finding it again shows the close wrote the choices.
wine reg delete "$settings" /v checkbox0 /f >/dev/null 2>&1 || true
lines_before_close=$(wc -l < "$journal")
brokers_before_close=$(pgrep -f 'Broker\.exe' | tr '\n' ' ')
close_tickvane
check "close: SaveDatabase" bash -c "tail -n +$((lines_before_close + 1)) '$journal' | cut -f2 | grep -qx 'SaveDatabase()'"
check "close: Broker.exe ended by taskkill (log)" wait_for 15 grep -qaE 'taskkill /F /IM Broker.exe( /T)?: exit code 0' "$root"/logs/tickvane-*.log
check "close: the Broker.exe it used is gone (${brokers_before_close:-none running})" \
    bash -c "[ -n '$brokers_before_close' ] && for p in $brokers_before_close; do
                 ps -o stat= -p \$p | grep -qv Z && exit 1; done; exit 0"
check "close: choices written to the registry (feed box removed before the close is back)" \
    bash -c "wine reg query '$settings' /v checkbox0 | grep -q 'checkbox0 *REG_SZ' \
        && wine reg query '$settings' /v selectedSymbolsList | grep -q REG_MULTI_SZ"

# --- 2. Second start: the selection comes from the registry ------------------------------------
# ICICIBANK is the one symbol of the end-of-day archive below that the watch list holds.
wine reg add "$settings" /v selectedSymbolsList /t REG_MULTI_SZ /d 'NIFTY-I\0ICICIBANK' /f >/dev/null
wine reg add "$settings" /v corrExchList /t REG_MULTI_SZ /d 'FUTURE\0CASH' /f >/dev/null
wine reg add "$settings" /v disableAutoBackfill5 /t REG_SZ /d true /f >/dev/null
start_until_fed second "second start reaches AmiBroker"
check "second start asks the vendor for exactly the stored selection (NIFTY-I, no BANKNIFTY-I)" \
    asks_for_stored_selection

# The end-of-day archive as a trader asks for it: the window's EOD button, then in the dialog the
# defaults (CASH, recent, watch list only) and its Backfill button. No window manager runs, so
# the clicks go to points of each window (its X window is the client area); positions from
# src/forms/amibrokerlivedata2.ui (pushButton) and src/forms/eoddata.ui (backfillButton).
journal_before_eod=$(wc -l < "$journal")
requests_before_eod=$(wc -l < "$requests")
visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
click_at() { # click_at WINDOW X Y
    xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
    xdotool mousemove --window "$1" --sync "$2" "$3" click 1
}
main_window=$(visible_window "^$title\$")
eod_window=
if [ -n "$main_window" ]; then
    click_at "$main_window" 584 55
    wait_for 20 bash -c "xdotool search --onlyvisible --name '^Parvel RT EOD\$' >/dev/null" || true
    eod_window=$(visible_window '^Parvel RT EOD$')
fi
check "EOD button opens the end-of-day dialog" test -n "$eod_window"
if [ -n "$eod_window" ]; then
    click_at "$eod_window" 255 235
    check "the dialog closes on its Backfill" wait_for 20 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Parvel RT EOD\$')\" ]"
fi
check "end-of-day: archive CASH-1.zip requested" wait_for 30 bash -c \
    "tail -n +$((requests_before_eod + 1)) '$requests' | grep -P '\teod\t' | grep -q '/CASH-1\.zip'"
check "end-of-day: the run ended (log)" wait_for 60 bash -c \
    "grep -qa 'end-of-day run ended: Backfill Done' '$root'/logs/tickvane-*.log"
eod_imports=$(tail -n +$((journal_before_eod + 1)) "$journal" | grep -F ',C:\Quorvix\dataFormatEod.dll)' || true)
check "end-of-day: the unpacked ICICIBANK.txt imported, with its lines, and nothing else" \
    awk -F'\t' 'END { exit !(NR == 1 && $2 == "Import(0,C:\\Quorvix\\Backfill\\ICICIBANK.txt,C:\\Quorvix\\dataFormatEod.dll)" && $3 > 0) }' \
        <<< "$eod_imports"
check "end-of-day: the Backfill folder left empty" \
    bash -c "[ -d '$root/Backfill' ] && [ -z \"\$(ls -A '$root/Backfill')\" ]"
echo "  end-of-day run:"
tail -n +$((requests_before_eod + 1)) "$requests" | grep -P '\teod\t' | sed 's/^/    /'
sed 's/^/    /' <<< "$eod_imports"
grep -ah 'end-of-day' "$root"/logs/tickvane-*.log | sed 's/^/    /'
close_tickvane

# Closed while the window's start-up still runs: with no selection the start-up asks for symbols
# in a message box, whose loop may dispatch the trader's close (taskkill: WM_CLOSE to the box and
# the window). The process must end either way.
wine reg delete "$settings" /v selectedSymbolsList /f >/dev/null 2>&1 || true
wine reg delete "$settings" /v corrExchList /f >/dev/null 2>&1 || true
start_tickvane early-close
if wait_for 90 bash -c "xdotool search --onlyvisible --name '^Select Symbols\$' >/dev/null"; then
    taskkill64 /IM Tickvane.exe >/dev/null 2>&1 || true
fi
check "closed during the start-up: the program ended" wait_for 60 bash -c "! kill -0 $tickvane_pid"
# One left running is ended here, so that the run goes on.
kill "$tickvane_pid" 2>/dev/null || true
ended_cleanly "closed during the start-up"
# Which loop handles the window's close is Wine's message order: the box's, or the main one after it.
if grep -qa 'window closed during the start-up: no start-up backfill' "$root"/logs/tickvane-*.log; then
    echo "  (the close reached the window inside the start-up: no start-up backfill, the loop ended)"
else
    echo "  (the close reached the window after the start-up)"
fi

# --- 3. Restarts and a database that does not answer -------------------------------------------
# The selection of a trader who has used the feed before, for the runs below.
restore_selection() {
    wine reg add "$settings" /v selectedSymbolsList /t REG_MULTI_SZ /d 'NIFTY-I\0ICICIBANK' /f >/dev/null
    wine reg add "$settings" /v corrExchList /t REG_MULTI_SZ /d 'FUTURE\0CASH' /f >/dev/null
}
restore_selection
count_in_log() { program_log | grep -ac "$1" || true; }
log_count_above() { [ "$(count_in_log "$1")" -gt "$2" ]; } # log_count_above TEXT N
press_return_on() { # press_return_on TITLE: the message box's OK, as the trader presses it
    wait_for 60 bash -c "xdotool search --onlyvisible --name '^$1\$' >/dev/null" || return 1
    xdotool windowfocus --sync "$(xdotool search --onlyvisible --name "^$1\$" | head -1)" key Return >/dev/null 2>&1
}

# The daily restart, shortened to 20 s: the whole program built again in the same process,
# the database logged in again through the plugin, then the trader's close.
found_before=$(count_in_log "account found for user ID $user")
restarts_before=$(count_in_log ' INFO app restart: Tickvane')
start_tickvane restart QUORVIX_RESTART_MS=20000
check "daily restart: the program built again (log)" \
    wait_for 90 log_count_above ' INFO app restart: Tickvane' "$restarts_before"
check "daily restart: the account found again after it" \
    wait_for 60 log_count_above "account found for user ID $user" "$((found_before + 1))"
close_tickvane

# A restart whose database log-in fails, after the first cycle logged in through the plugin: the
# two message boxes, then the process ends.
found_before=$(count_in_log "account found for user ID $user")
start_tickvane db-error QUORVIX_RESTART_MS=15000
wait_for 60 log_count_above "account found for user ID $user" "$found_before" || true
sql "ALTER USER 'feed'@'127.0.0.1' ACCOUNT LOCK"
check "database refused after a restart: \"Unable to connect\" shown" press_return_on 'Unable to connect'
check "database refused after a restart: \"Error Details\" shown" press_return_on 'Error Details'
check "database refused after a restart: the program ended" wait_for 30 bash -c "! kill -0 $tickvane_pid"
kill "$tickvane_pid" 2>/dev/null || true
ended_cleanly "database refused after a restart"
sql "ALTER USER 'feed'@'127.0.0.1' ACCOUNT UNLOCK"

# How long the start-up waits for a database that does not answer, from the program's start to
# the "Unable to connect" box: refused at once (down), and a port whose connections are never
# taken (black-holed: a listener whose one-place queue is already full, so the system drops them).
database_wait() { # database_wait NAME PORT: the milliseconds in waited_ms ("never" after 10 min)
    local started
    started=$(date +%s%3N)
    start_tickvane "$1" QUORVIX_DB="mysql://feed:feed25519@127.0.0.1:$2/tickvane_e2e"
    if ! wait_for 600 bash -c "xdotool search --onlyvisible --name '^Unable to connect\$' >/dev/null"; then
        waited_ms=never
        kill "$tickvane_pid" 2>/dev/null || true
        return
    fi
    waited_ms=$(( $(date +%s%3N) - started ))
    press_return_on 'Unable to connect' || true
    press_return_on 'Error Details' || true
    wait_for 30 bash -c "! kill -0 $tickvane_pid" || kill "$tickvane_pid" 2>/dev/null || true
}
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
database_wait db-down "$closed_port"
down_ms=$waited_ms
ended_cleanly "database down"
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(0)
held = []
for _ in range(3):
    c = socket.socket()
    c.setblocking(False)
    c.connect_ex(s.getsockname())
    held.append(c)
print(s.getsockname()[1], flush=True)
time.sleep(3600)' > "$work/blackhole.port" &
blackhole_pid=$!
wait_for 10 test -s "$work/blackhole.port"
database_wait db-blackholed "$(cat "$work/blackhole.port")"
blackholed_ms=$waited_ms
kill "$blackhole_pid" 2>/dev/null || true
ended_cleanly "database black-holed"
echo "  database wait from the start to \"Unable to connect\" (Wine's start and the 1.3 s splash included):" \
     "down ${down_ms} ms, black-holed ${blackholed_ms} ms"
check "black-holed database: the start-up gives up within a minute" \
    bash -c "[[ '$blackholed_ms' =~ ^[0-9]+\$ ]] && [ '$blackholed_ms' -lt 60000 ]"

# --- 3b. The start at sign-in, and the copies tasklist shows --------------------------------------
# An upgrade's Setup and its .tmp (stood in for by renamed copies of our tasklist.exe, which then
# sleep) run beside the feed it starts; they must not count as copies of the feed.
for stand_in in Tickvane-9.99-setup.exe Tickvane-9.99-setup.tmp; do
    cp "$build/bin/tasklist.exe" "$drive_c/$stand_in"
    wine "C:\\$stand_in" 120 >/dev/null 2>&1 &
done
check "tasklist lists the setup's stand-ins" \
    wait_for 20 bash -c "wine tasklist | grep -c 'Tickvane-9.99-setup' | grep -qx 2"
show_from_tray() { # the tray icon's double click, as the trader's
    local tray
    tray=$(xdotool search --onlyvisible --name '^Wine System Tray$' 2>/dev/null | head -1)
    [ -n "$tray" ] || return 1
    xdotool mousemove --window "$tray" --sync 10 10 click --repeat 2 --delay 100 1
    wait_for 20 bash -c "xdotool search --onlyvisible --name '^Tickvane ' >/dev/null"
}
requests_before=$(wc -l < "$requests")
lines_before=$(wc -l < "$journal")
env $(feed_environment) wine 'C:\Quorvix\Tickvane.exe' --minimized > "$work/minimized.out" 2>&1 &
tickvane_pid=$!
check "--minimized beside the setup's processes: the feed reaches AmiBroker" \
    wait_for 90 refreshed_after "$lines_before"
check "--minimized: no main window mapped" \
    bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Tickvane ' 2>/dev/null)\" ] && ! xdotool search --name '^Already Running\$' >/dev/null 2>&1"
check "--minimized: \"started in the tray\" (log)" bash -c "cat '$root'/logs/tickvane-*.log | grep -aq 'started in the tray'"
# A second copy finds the first in tasklist's list and quits after its box.
env $(feed_environment) wine 'C:\Quorvix\Tickvane.exe' > "$work/second.out" 2>&1 &
second_pid=$!
check "a second copy: \"Already Running\" shown" press_return_on 'Already Running'
check "a second copy: it ended" wait_for 30 bash -c "! kill -0 $second_pid"
second_status=0
wait "$second_pid" 2>/dev/null || second_status=$?
check "a second copy: exit status 0 ($second_status)" test "$second_status" -eq 0
check "--minimized: the tray icon's double click shows the window" show_from_tray
close_tickvane
taskkill64 /F /IM Tickvane-9.99-setup.exe >/dev/null 2>&1 || true
taskkill64 /F /IM Tickvane-9.99-setup.tmp >/dev/null 2>&1 || true

# --- 4. Upgrade over a running feed, uninstall, install again ----------------------------------
if [ -z "$installer" ]; then
    echo "  skipped: the installer run again over a running feed: $installer_skip"
    echo "  skipped: uninstall, and installed again: $installer_skip"
    restore_selection
    stop_vendor
else
    restore_selection
    start_tickvane upgraded
    lines_before=$(wc -l < "$journal")
    check "upgrade: the feed runs" \
        wait_for 90 refreshed_after "$lines_before"
    wine reg delete "$settings" /v checkbox0 /f >/dev/null 2>&1 || true
    lines_before=$(wc -l < "$journal")
    upgrade_status=0
    run_installer "$work/upgrade.log" $(feed_environment) || upgrade_status=$?
    check "upgrade: the installer ran over the running feed (exit status $upgrade_status)" test "$upgrade_status" -eq 0
    check "upgrade: install log without errors" install_log_clean "$work/upgrade.log"
    check "upgrade: the installer closed the feed first (its log)" grep -aq 'Tickvane closed after' "$work/upgrade.log"
    check "upgrade: the feed's close sequence ran (SaveDatabase)" \
        bash -c "tail -n +$((lines_before + 1)) '$journal' | cut -f2 | grep -qx 'SaveDatabase()'"
    check "upgrade: the feed's choices stored in the registry" \
        bash -c "wine reg query '$settings' /v checkbox0 | grep -q 'checkbox0 *REG_SZ'"
    check "upgrade: the closed feed ended" wait_for 30 bash -c "! kill -0 $tickvane_pid"
    ended_cleanly "upgrade: the closed feed"
    check "upgrade: the program replaced" grep -aq 'Dest filename: C:\\Quorvix\\Tickvane.exe' "$work/upgrade.log"
    check "upgrade: the start at sign-in kept" starts_at_sign_in
    lines_closed=$(wc -l < "$journal")
    check "upgrade: the installer started the feed again" \
        wait_for 90 refreshed_after "$lines_closed"
    # Setup and its .tmp still run then, and tasklist (ours: Wine's lists nothing) shows them.
    check "upgrade: the feed started again was not refused as a second copy" \
        bash -c "! xdotool search --name '^Already Running\$' >/dev/null 2>&1"
    taskkill64 /IM Tickvane.exe >/dev/null 2>&1 || true
    check "upgrade: the feed started again closes" wait_for 60 bash -c "! pgrep -f 'Quorvix.[T]ickvane\.exe' >/dev/null"
    echo "  upgrade over the running feed:"
    grep -aE 'Tickvane (is running|closed|did not)|PrepareToInstall' "$work/upgrade.log" | sed 's/^/    /'

    # What belongs to the trader: a watch list kept in the install folder, the AmiBroker database,
    # the settings in the registry.
    printf 'NIFTY-I,ICICIBANK\r\n' > "$root/My list.qvxList"
    uninstall_started=$(date +%s%3N)
    wine 'C:\Quorvix\unins000.exe' /VERYSILENT /SUPPRESSMSGBOXES /NORESTART "/LOG=$(winepath -w "$work/uninstall.log")" || true
    # The uninstaller hands over to a copy of itself and returns at once.
    check "uninstall: the program files removed" wait_for 60 bash -c "[ ! -e '$root/Tickvane.exe' ] && [ ! -e '$root/Qt5Core.dll' ] \
        && [ ! -e '$root/sqldrivers' ] && [ ! -e '$root/client_ed25519.dll' ] && [ ! -e '$root/unins000.exe' ]"
    echo "  uninstall: $(( $(date +%s%3N) - uninstall_started )) ms; left in C:\\Quorvix: $(cd "$root" && ls -A | tr '\n' ' ')"
    check "uninstall: the uninstall entry removed" bash -c "! wine reg query '$uninstall_key' /reg:64 >/dev/null 2>&1"
    check "uninstall: the start at sign-in removed" bash -c "! wine reg query '$run_key' /v Tickvane >/dev/null 2>&1"
    check "uninstall: the AmiBroker database kept" test -d "$root/Amibroker/QVF1000"
    check "uninstall: the trader's watch list kept" test -f "$root/My list.qvxList"
    check "uninstall: the settings kept in the registry" \
        bash -c "wine reg query '$settings' /v selectedSymbolsList | grep -q REG_MULTI_SZ"
    check "uninstall: the feed's own files removed (logs, quote files), as the installer script says" \
        bash -c "[ ! -e '$root/logs' ] && [ ! -e '$root/rt.txt' ] && [ ! -e '$root/rtimport.txt' ]"

    reinstall_status=0
    run_installer "$work/reinstall.log" || reinstall_status=$?
    check "installed again (exit status $reinstall_status)" test "$reinstall_status" -eq 0
    start_until_fed reinstalled "installed again: the feed runs"
    check "installed again: the stored selection found (NIFTY-I and ICICIBANK asked for)" \
        asks_for_stored_selection
    close_tickvane
    stop_vendor
fi

# --- 5. The self-update on the installed copy ---------------------------------------------------
# An update as a vendor may publish it: a ZentorUpdator.bat that replaces Tickvane.exe and a library
# the program has loaded at once, without waiting for the program to end, then starts the new
# program. The new files are the installed ones with bytes appended (kept as a PE's overlay: they
# still run), so their bytes tell them apart.
update_dir=$work/update
rm -rf "$update_dir" "$drive_c/Quorvix.update" "$root/update-result.txt" "$root/update-copy.log"
mkdir -p "$update_dir/archive"
update_tag="tickvane-update-$(date +%s%N)"
{ cat "$root/Tickvane.exe"; printf '%s' "$update_tag"; } > "$update_dir/archive/Tickvane.new"
{ cat "$root/libwinpthread-1.dll"; printf '%s' "$update_tag"; } > "$update_dir/archive/libwinpthread-1.new"
printf '%s\r\n' '@echo off' \
    'copy /y Tickvane.new Tickvane.exe >> update-copy.log 2>&1' \
    'if errorlevel 1 (echo Tickvane.exe kept>> update-result.txt) else (echo Tickvane.exe replaced>> update-result.txt)' \
    'copy /y libwinpthread-1.new libwinpthread-1.dll >> update-copy.log 2>&1' \
    'if errorlevel 1 (echo libwinpthread-1.dll kept>> update-result.txt) else (echo libwinpthread-1.dll replaced>> update-result.txt)' \
    'del Tickvane.new libwinpthread-1.new' \
    'start "" Tickvane.exe' > "$update_dir/archive/ZentorUpdator.bat"
(cd "$update_dir/archive" && 7za a -tzip "$update_dir/Tickvane-9.99.zip" ZentorUpdator.bat Tickvane.new libwinpthread-1.new >/dev/null)
starts_before=$(count_in_log ' INFO app start: Tickvane')
journal_before_update=$({ cat "$journal" 2>/dev/null || true; } | wc -l)
start_vendor --latest-version 9.99 --update-archive "$update_dir/Tickvane-9.99.zip"
start_tickvane update
# "A Latest Update is Available": the trader presses OK.
if wait_for 60 bash -c "xdotool search --name '^New Update$' >/dev/null 2>&1"; then
    # The account has been read: the program the batch starts finds no newer version.
    sql "UPDATE tickvane_e2e.versionautoupdator_qvx_tickvf SET LatestVersionRT = '$(sed -n 's/^project(Tickvane VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")'"
    # No window manager under Xvfb: focus the box directly, then the key reaches it.
    box=$(xdotool search --name '^New Update$' | head -1)
    xdotool windowfocus --sync "$box" key Return >/dev/null 2>&1 || true
fi
check "update: the program ended itself" wait_for 60 bash -c "! kill -0 $tickvane_pid 2>/dev/null"
ended_cleanly "update"
check "update: archive fetched from the vendor" grep -qP '\tupdate\t' "$requests"
check "update: ZentorUpdator.bat replaced Tickvane.exe and libwinpthread-1.dll at once" \
    wait_for 60 bash -c "grep -q 'libwinpthread-1.dll' '$root/update-result.txt' && ! grep -q kept '$root/update-result.txt'"
check "update: the new Tickvane.exe in place (bytes)" cmp -s "$root/Tickvane.exe" "$update_dir/archive/Tickvane.new"
check "update: the new libwinpthread-1.dll in place (bytes)" \
    cmp -s "$root/libwinpthread-1.dll" "$update_dir/archive/libwinpthread-1.new"
check "update: the new program started (a second start line in the log)" \
    wait_for 90 log_count_above ' INFO app start: Tickvane' "$((starts_before + 1))"
check "update: the new program feeds AmiBroker" wait_for 90 refreshed_after "$journal_before_update"
update_archive=$({ grep -P '\tupdate\t' "$requests" || true; } | tail -1 | cut -f4)
check "update: the downloaded archive ($update_archive) not left in C:\\Quorvix" test ! -e "$root/${update_archive##*/}"
echo "  update: $(tr -d '\r' < "$root/update-result.txt" 2>/dev/null | paste -sd ';' -);" \
     "left beside C:\\Quorvix until the next update: $(cd "$drive_c" && find Quorvix.update -type f 2>/dev/null | wc -l) files"
{ program_log | grep -a ' update ' || true; } | tail -8 | cut -c1-200 | sed 's/^/    /'
taskkill64 /IM Tickvane.exe >/dev/null 2>&1 || true
check "update: the new program closes" wait_for 60 bash -c "! pgrep -f 'Quorvix.[T]ickvane\.exe' >/dev/null"
stop_vendor

if [ $failures -gt 0 ]; then
    echo "End to end under Wine: $failures check(s) failed; files in $work and $root"
    echo "--- journal tail:"; tail -20 "$journal" || true
    echo "--- program log tail:"; tail -30 "$root"/logs/tickvane-*.log || true
    exit 1
fi
echo "End to end under Wine: all checks passed"
