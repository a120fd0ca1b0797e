# Shared by the scripts: paths and the cmake configure/build steps.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"

# vesk_build <dir> <cmake args...> -- <targets...>
vesk_configure() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}
