# shellcheck shell=bash
# Shared by the scripts: package checks, build jobs, the presets' variants and a private X
# display.
# Source it; do not run it.

# The Debian packages every build needs (libstb-dev: the X11 driver writes its
# screenshots with stb_image_write). Read by the scripts that source this.
# shellcheck disable=SC2034
BUILD_PACKAGES="cmake make g++ pkg-config freeglut3-dev libglu1-mesa-dev libgl1-mesa-dev
  libgl1-mesa-dri libx11-dev libxtst-dev libstb-dev xvfb xauth"

# Parallel builds and test runs: as many as the caller asked for, else one a core. cmake
# --build and ctest read these themselves, so no script passes -j.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# Configures (its output only when it fails or warns), builds and tests one of the build
# variants of CMakePresets.json: default, asan, tsan, windows.
test_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
  ctest --preset "$1"
}

# Installs what is missing of the named packages: through apt-get as root, otherwise
# by printing the one command to run and stopping.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing. Install them, then run this again:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # Another apt run (an unattended upgrade, a second build) may hold dpkg's lock: wait
  # for it rather than fail.
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Starts a virtual X display when there is none, and stops it when the shell exits.
# Leaves DISPLAY set either way. -noreset: by default the server resets whenever its
# last client leaves, and drops the connections that arrive meanwhile, so tests that
# come and go one after another would fail now and then to open the display.
XVFB_PID=""
ensure_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      trap stop_display EXIT
      return 0
    fi
  done
  echo "could not start Xvfb" >&2
  exit 1
}

stop_display() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
  fi
}

# The browser build's packages (build-web.sh; test-web.sh adds the browser and npm).
# shellcheck disable=SC2034
WEB_PACKAGES="emscripten cmake make nodejs"

# Debian's emcc runs its JavaScript tools with the node first on PATH, and finds their
# modules (acorn, ...) only through NODE_PATH.
use_emscripten() {
  local node
  node=$(command -v node || command -v nodejs) || {
    echo "emscripten needs node on PATH" >&2
    exit 1
  }
  PATH="$(dirname "$node"):$PATH"
  export PATH NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
  export EM_NODE_JS="$node"
}
