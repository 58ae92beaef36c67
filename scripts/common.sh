# Shared by the scripts in this folder: dependency installation and the
# choice of Python interpreter (one with NumPy and pytest, Debian's by default).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEB_PACKAGES=(build-essential cmake python3-dev python3-numpy python3-pytest libgtest-dev libbenchmark-dev
              nlohmann-json3-dev python3-venv python3-setuptools python3-wheel)

install_deps() {
    local missing=()
    for p in "${DEB_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# QUILLMAR_PYTHON overrides; otherwise the first of Debian's python3 and the
# one on PATH that imports numpy and pytest.
find_python() {
    if [ -n "${QUILLMAR_PYTHON:-}" ]; then echo "$QUILLMAR_PYTHON"; return; fi
    for candidate in /usr/bin/python3 "$(command -v python3 || true)"; do
        [ -x "$candidate" ] || continue
        if "$candidate" -c "import numpy, pytest" >/dev/null 2>&1; then echo "$candidate"; return; fi
    done
    echo "no python3 with numpy and pytest found; set QUILLMAR_PYTHON" >&2
    exit 1
}

# configure DIR [extra cmake args...]
configure() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -DPython3_EXECUTABLE="$(find_python)" "$@" >/dev/null
}

# Parallel jobs of builds and test runs: every core, unless QUILLMAR_BUILD_JOBS
# says fewer (a shared machine). setup.py reads the same variable.
build_jobs() {
    local n="${QUILLMAR_BUILD_JOBS:-$(nproc)}"
    if ! [[ "$n" =~ ^[1-9][0-9]*$ ]]; then
        echo "QUILLMAR_BUILD_JOBS must be a whole number of jobs, 1 or more (got '$n')" >&2
        exit 2
    fi
    echo "$n"
}

# build DIR [targets...]: every target when none is named.
build() {
    local dir="$1"; shift
    local targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    local n; n="$(build_jobs)"
    cmake --build "$dir" -j "$n" "${targets[@]}"
}

# configure_build DIR [extra cmake args...]: configures and builds everything.
configure_build() {
    configure "$@"
    build "$1"
}
