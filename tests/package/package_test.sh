#!/usr/bin/env bash
# The Debian package as a user's machine gets it: made from the built tree with cpack, checked
# by lintian and the desktop's own validators, then unpacked into a temporary root (never
# installed) and used from there the way the desktop uses it: the desktop names the unpacked
# entry as the handler of zorva-erp links, and `gio open` starts the unpacked program, whose
# page gets the link as the first start's current link and, from a second start, as the
# "deep-link-url" event.
#
#   tests/package/package_test.sh BUILD_DIR
#
# Needs a display and a session bus (scripts/test runs it with the other end-to-end tests).
set -euo pipefail

build="$(cd "$1" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/package-test.XXXXXX")"
root="$work/root"
program="$root/usr/bin/zorva-erp"
app_id=vn.zorvatech.erp
link="zorva-erp://orders/42"

failures=0
pass() { printf 'ok: %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }
# check DESCRIPTION COMMAND...: runs the command and counts its failure.
check() {
  local what="$1"
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# The running processes of the unpacked program: those whose executable is the unpacked file.
# The only processes this test ends are these, which it started through gio.
program_pids() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/exe" 2>/dev/null)" = "$program" ] && printf '%s\n' "${proc#/proc/}"
  done
  return 0
}

cleanup() {
  local pid _
  for pid in $(program_pids); do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    [ -z "$(program_pids)" ] && break
    sleep 0.1
  done
  for pid in $(program_pids); do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
  local tries=$(($1 * 10))
  shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}
has_line() { grep -qxF -- "$2" "$1"; }
# expect_line WHAT LOG LINE: waits for the line in the program's log; shows the logs when it
# does not come.
expect_line() {
  if wait_for 40 has_line "$2" "$3"; then
    pass "$1"
    return 0
  fi
  fail "$1"
  local log
  for log in "$work"/first.log "$work"/second.log; do
    [ -f "$log" ] && sed "s|^|  $(basename "$log" .log): |" "$log" >&2
  done
  return 1
}
only_pid() { [ "$(program_pids)" = "$1" ]; }

# --- The package builds, and lintian finds no error in it.
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack makes the package"
  exit 1
fi
debs=("$work"/out/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack makes one package: ${debs[*]}"
  exit 1
fi
deb="${debs[0]}"
pass "cpack makes $(basename "$deb")"

lintian_status=0
lintian --info --pedantic --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
sed 's/^/  lintian: /' "$work/lintian.log"
check "lintian reports no error" test "$lintian_status" -eq 0

# --- Every library the program links to comes from a package the package depends on.
dpkg-deb -x "$deb" "$root"
depends="$(dpkg-deb -f "$deb" Depends)"
# The package names of Depends, alternatives included, without their versions.
depends_on() { sed 's/([^)]*)//g; s/[,|]/\n/g; s/ //g' <<<"$depends" | grep -qxF -- "$1"; }
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
needed="$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')"
[ -n "$needed" ] || fail "the program names its libraries"
for soname in $needed; do
  owners="$(dpkg-query -S "*/$multiarch/$soname" 2>/dev/null | sed 's|: /.*$||; s/, /\n/g' | sed 's/:.*//' | sort -u)"
  found=false
  for owner in $owners; do depends_on "$owner" && found=true; done
  check "Depends covers $soname (${owners//$'\n'/ })" $found
done
check "Depends has xdg-utils, which the opener runs" depends_on xdg-utils

# --- The installed files.
entry="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
check "the program is in /usr/bin" test -x "$program"
check "desktop-file-validate accepts the entry" desktop-file-validate "$entry"
check "appstreamcli accepts the metainfo" appstreamcli validate --no-net "$metainfo"
key() { sed -n "s/^$1=//p" "$entry"; }
icon="$(key Icon)"
for size in 16 32 48 64 128 256 512; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  check "the ${size} px icon is a ${size}x${size} PNG" \
    grep -q "^PNG image data, $size x $size," <(file -b "$png" 2>&1)
done
check "the scalable icon is an SVG" grep -q '^SVG' <(file -b "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" 2>&1)

# --- The desktop as the unpacked root makes it: its entry handles zorva-erp links.
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
export XDG_DATA_DIRS="$root/usr/share:/usr/local/share:/usr/share"
export PATH="$root/usr/bin:$PATH" WEBVIEW_LOG_CONSOLE=1
# No desktop environment: xdg-mime takes the freedesktop.org lookup alone.
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
update-desktop-database "$root/usr/share/applications"
handler="$(xdg-mime query default x-scheme-handler/zorva-erp)"
check "xdg-mime names $app_id.desktop for zorva-erp links (got '$handler')" test "$handler" = "$app_id.desktop"

# --- A first start from a link: the page gets it as the current link.
gio open "$link" >"$work/first.log" 2>&1 || fail "gio open starts the handler"
expect_line "the first start's page has the current link" \
  "$work/first.log" "[main] console.info: deep-link current [\"$link\"]" || exit 1
first="$(program_pids)"
check "one unpacked program runs (pids: ${first//$'\n'/ })" test "$(wc -w <<<"$first")" -eq 1

# The windows carry the class the entry's StartupWMClass names, so the desktop ties them to it.
wm_class="$(key StartupWMClass)"
classes="$(for w in $(xdotool search --pid "$first" 2>/dev/null); do
  xprop -id "$w" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = "\([^"]*\)", "\([^"]*\)"$/\1/p'
done | sort -u)"
check "the program's windows have the class $wm_class (got: ${classes//$'\n'/ })" test "$classes" = "$wm_class"

# --- A second start from a link: it hands the link to the first and ends; the first's page
# gets it as "deep-link-url".
gio open "$link" >"$work/second.log" 2>&1 || fail "gio open starts the handler a second time"
expect_line "the first start's page gets the second start's link" \
  "$work/first.log" "[main] console.info: deep-link-url \"$link\"" || true
check "the second start ends and the first runs on" wait_for 20 only_pid "$first"
check "the second start loads no page" test "$(grep -c 'console\.' "$work/second.log")" -eq 0

if [ "$failures" -ne 0 ]; then
  printf '%d check(s) failed\n' "$failures" >&2
  exit 1
fi
printf 'all checks passed\n'
