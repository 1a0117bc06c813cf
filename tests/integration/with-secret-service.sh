#!/bin/sh
# Runs a command on a private session bus with an unlocked gnome-keyring Secret Service, in a
# fresh temporary home that is removed afterwards. Exits with the command's status.
#
#   tests/integration/with-secret-service.sh COMMAND [ARG...]
#
# The keyring password is in KEYRING_PASSWORD and this script's path in WITH_SECRET_SERVICE.
set -eu

if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/secret-service.XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/home" "$root/run" "$root/config" "$root/data" "$root/cache"
chmod 700 "$root/run"

export HOME="$root/home"
export XDG_RUNTIME_DIR="$root/run"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
export KEYRING_PASSWORD=integration-password
# Lets a test start a keyring of its own.
WITH_SECRET_SERVICE="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
export WITH_SECRET_SERVICE
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

status=0
dbus-run-session -- sh -eu -c '
    # The keyring runs in the foreground as our child, so that we end it and reap it.
    printf %s "$KEYRING_PASSWORD" | gnome-keyring-daemon --foreground --unlock --components=secrets \
        --control-directory="$XDG_RUNTIME_DIR/keyring" >/dev/null &
    keyring=$!
    stop_keyring() { kill "$keyring" 2>/dev/null || true; wait "$keyring" 2>/dev/null || true; }
    trap stop_keyring EXIT

    # Wait for the name without asking the service itself, which would start a second keyring.
    owned=false
    for _ in $(seq 100); do
        if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; then
            owned=true
            break
        fi
        sleep 0.1
    done
    if [ "$owned" != true ]; then echo "with-secret-service: gnome-keyring did not start" >&2; exit 1; fi

    alias=$(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
        --method org.freedesktop.Secret.Service.ReadAlias default)
    case "$alias" in
    *"/collection/login"*) ;;
    *) echo "with-secret-service: no unlocked login collection ($alias)" >&2; exit 1 ;;
    esac
    printf probe | secret-tool store --label=probe with-secret-service probe
    [ "$(secret-tool lookup with-secret-service probe)" = probe ] ||
        { echo "with-secret-service: the login collection does not keep items" >&2; exit 1; }
    secret-tool clear with-secret-service probe

    "$@"
' with-secret-service "$@" || status=$?
exit "$status"
