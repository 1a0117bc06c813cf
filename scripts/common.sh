# Shared by scripts/run, scripts/test and scripts/package: the Debian packages, their install,
# the build.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ZORVA_BUILD_DIR:-$ROOT/build}"

BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libsecret-1-dev
  libcurl4-openssl-dev libbrotli-dev libsodium-dev libidn2-dev libpng-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libx11-dev python3
)
RUN_PACKAGES=(xvfb openbox dbus dbus-x11 gnome-keyring)
# scripts/package: dpkg-shlibdeps (dpkg-dev) and file, with which CPack computes the dependencies.
PACKAGE_PACKAGES=(dpkg-dev file)
# scripts/release: minisign signs the update package.
RELEASE_PACKAGES=(minisign)
TEST_PACKAGES=(clang libclang-rt-14-dev xdotool xclip wmctrl x11-utils libsecret-tools minisign
  lintian desktop-file-utils appstream xdg-utils libglib2.0-bin)

say() { printf '%s\n' "$*" >&2; }

# Installs what is missing when run as root; otherwise prints the exact command and stops.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    say "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
  else
    say "These Debian packages are missing. Install them with:"
    say "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}"
    exit 1
  fi
}

# Configures one build folder: configure_tree DIR [cmake options…]
configure_tree() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# Configures and builds one build folder: build_tree DIR [cmake options…]
build_tree() {
  configure_tree "$@"
  cmake --build "$1" --parallel "$(nproc)"
}

# Configures the folder as build_tree does and builds only the given targets:
# build_targets DIR TARGET…
build_targets() {
  local dir="$1"
  shift
  configure_tree "$dir"
  cmake --build "$dir" --parallel "$(nproc)" --target "$@"
}

# Starts a virtual display with a window manager; sets DISPLAY and remembers the processes.
start_virtual_display() {
  local fdfile
  fdfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  DISPLAY=":$(head -n1 "$fdfile")"
  export DISPLAY
  rm -f "$fdfile"
  openbox >/dev/null 2>&1 &
  WM_PID=$!
  sleep 1
}

stop_virtual_display() {
  [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  return 0
}
