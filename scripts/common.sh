# Shared by scripts/run and scripts/test: make sure the Debian packages are there, then build out of tree.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${FISHTAP_BUILD_DIR:-$ROOT/build}"

ensure_packages() {
  local missing=()
  while read -r pkg; do
    [ -z "$pkg" ] && continue
    # A tool that is there already counts, whichever package brought it (npm comes with some nodejs builds).
    command -v "$pkg" >/dev/null 2>&1 && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < "$ROOT/scripts/deps.txt"
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages: ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get update -q >&2 || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

build_all() {
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE="${FISHTAP_BUILD_TYPE:-RelWithDebInfo}" ${FISHTAP_CMAKE_ARGS:-} >&2
  cmake --build "$BUILD" -j"${FISHTAP_JOBS:-$(nproc)}" >&2
}
