#!/bin/sh
# Zorva ERP Desktop @VERSION@: the update package. The version's Debian package follows this
# script. Started with no arguments (the program's updater starts it once the signature holds,
# and ends), it installs that package and starts the program again.
#
# Where it installs:
# - system-wide with apt-get: as root directly, otherwise through the desktop's authorisation
#   prompt (pkexec) when there is a graphical session and pkexec;
# - for this user alone, into ~/.local (the program in ~/.local/bin, the rest under
#   $XDG_DATA_HOME, by default ~/.local/share), when that prompt is missing, refused or fails,
#   when an earlier update already installed there, or when ZORVA_UPDATE_TARGET=user asks so.
# What it did goes to $XDG_STATE_HOME/vn.zorvatech.erp/update.log (~/.local/state/...).
set -u
umask 022

VERSION='@VERSION@'
PAYLOAD_SHA256='@PAYLOAD_SHA256@'
HEADER_LINES=@HEADER_LINES@
APP_ID=vn.zorvatech.erp
PROGRAM=zorva-erp

self=$0
prefix=${HOME:?}/.local
bindir=$prefix/bin
datadir=${XDG_DATA_HOME:-$prefix/share}
manifest=$datadir/$PROGRAM/installed-files

log_file=${XDG_STATE_HOME:-$HOME/.local/state}/$APP_ID/update.log
mkdir -p "$(dirname "$log_file")" 2>/dev/null && touch "$log_file" 2>/dev/null || log_file=/dev/null
log() {
    line="$(date '+%Y-%m-%d %H:%M:%S') $*"
    printf '%s\n' "$line" >&2
    printf '%s\n' "$line" >>"$log_file"
}
fail() {
    log "update to $VERSION failed: $*"
    exit 1
}

# A path as one argument of a desktop entry's Exec key: quoted when it holds anything but
# plain characters, with the key file's own escaping on top.
desktop_exec_path() {
    case $1 in
        *[!A-Za-z0-9/._+-]*)
            printf '"%s"' "$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')" ;;
        *) printf '%s' "$1" ;;
    esac
}

# System-wide, where apt-get also brings in what the new version needs.
install_system() {
    if [ "$(id -u)" -eq 0 ]; then
        as_root=
    elif [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        log "no graphical session for the authorisation prompt"
        return 1
    elif ! as_root=$(command -v pkexec); then
        log "pkexec is not installed"
        return 1
    fi
    if apt=$(command -v apt-get); then
        set -- "$(command -v env)" DEBIAN_FRONTEND=noninteractive "$apt" install -y --no-install-recommends "$deb"
    else
        set -- "$(command -v dpkg)" -i "$deb"
    fi
    log "installing system-wide: ${as_root:+$as_root }$*"
    # shellcheck disable=SC2086 # as_root is one word or none
    $as_root "$@" >>"$log_file" 2>&1 </dev/null
    status=$?
    [ "$status" -eq 0 ] || log "the system-wide installation ended with status $status"
    return "$status"
}

# Into ~/.local: every file is written beside its place first and renamed into it only when all
# are written, so a failure leaves the copy there as it was.
install_user() {
    stage=$work/root
    dpkg-deb -x "$deb" "$stage" || fail "cannot unpack the package"
    missing=$(ldd "$stage/usr/bin/$PROGRAM" 2>/dev/null | sed -n 's/^[[:space:]]*\([^ ]*\) => not found.*/\1/p' | tr '\n' ' ')
    [ -z "$missing" ] || fail "it needs libraries this system lacks (${missing% }); ask your administrator to install zorva-erp $VERSION"
    case $bindir in *'
'*) fail "the home folder's name holds a line break" ;; esac
    exec_path=$(desktop_exec_path "$bindir/$PROGRAM")

    (cd "$stage/usr" && find . ! -type d) | sed 's|^\./||' | sort >"$work/relative"
    : >"$work/files"
    while IFS= read -r rel; do
        case $rel in
            bin/*) dest=$bindir/${rel#bin/} ;;
            share/*) dest=$datadir/${rel#share/} ;;
            *) dest=$prefix/$rel ;;
        esac
        mkdir -p "$(dirname "$dest")" || fail "cannot create the folder of $dest"
        case $rel in
            # The entry names the program by its place here, which is not on every PATH.
            share/applications/*.desktop)
                EXEC_PATH=$exec_path awk -v name="$PROGRAM" '
                    index($0, "Exec=" name) == 1 && (length($0) == length(name) + 5 || substr($0, length(name) + 6, 1) == " ") {
                        $0 = "Exec=" ENVIRON["EXEC_PATH"] substr($0, length(name) + 6)
                    }
                    { print }' "$stage/usr/$rel" >"$dest.update-new" ;;
            *) cp -P "$stage/usr/$rel" "$dest.update-new" ;;
        esac || fail "cannot write $dest.update-new"
        printf '%s\n' "$dest" >>"$work/files"
    done <"$work/relative"
    while IFS= read -r dest; do
        mv -f "$dest.update-new" "$dest" || fail "cannot replace $dest"
    done <"$work/files"

    # Files of the earlier version that this one no longer has.
    if [ -f "$manifest" ]; then
        sort -u "$work/files" >"$work/new"
        sort -u "$manifest" | comm -23 - "$work/new" | while IFS= read -r old; do
            case $old in "$prefix"/* | "$datadir"/*) rm -f "$old" ;; esac
        done
    fi
    mkdir -p "$(dirname "$manifest")" && cp "$work/files" "$manifest.update-new" && mv -f "$manifest.update-new" "$manifest" ||
        log "cannot write the list of installed files $manifest"
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database -q "$datadir/applications" || true
    fi
    installed=$bindir/$PROGRAM
    log "installed $VERSION for this user: $installed, data files under $datadir"
}

# The program that started this ends at once, and the one started again must not find it
# running (it would hand its start over and end): wait until its instance lock is free.
wait_for_running_instance() {
    for lock in "${XDG_RUNTIME_DIR:-/nonexistent}/$APP_ID-sim.lock" "${TMPDIR:-/tmp}/$APP_ID-$(id -u)/$APP_ID-sim.lock"; do
        if [ -f "$lock" ] && ! flock -w 10 "$lock" true; then
            log "the running program did not end within 10 s"
        fi
    done
}

work=$(mktemp -d "${TMPDIR:-/tmp}/$PROGRAM-update.XXXXXX") || fail "cannot create a work folder"
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
deb=$work/$PROGRAM.deb
tail -n "+$((HEADER_LINES + 1))" "$self" >"$deb" || fail "cannot read the package from $self"
[ "$(sha256sum <"$deb" | cut -d' ' -f1)" = "$PAYLOAD_SHA256" ] || fail "the package inside $self is damaged"
# The updater leaves the downloaded file in a folder of its own, which nothing else uses.
case $(basename "$(dirname "$self")") in
    "$APP_ID"-update-??????) rm -f "$self" && rmdir "$(dirname "$self")" 2>/dev/null ;;
esac

log "updating to $VERSION"
if [ "${ZORVA_UPDATE_TARGET:-}" = user ]; then
    log "ZORVA_UPDATE_TARGET=user: installing for this user alone"
    install_user
elif [ -f "$manifest" ]; then
    log "an earlier update installed the program for this user: updating that copy"
    install_user
elif install_system; then
    installed=/usr/bin/$PROGRAM
    log "installed $VERSION system-wide"
else
    log "installing for this user alone instead"
    install_user
fi

wait_for_running_instance
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    if setsid -f "$installed" </dev/null >/dev/null 2>&1; then
        log "started $installed"
    else
        log "cannot start $installed"
    fi
else
    log "no graphical session: the program was not started again"
fi
exit 0
