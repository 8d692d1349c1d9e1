# shellcheck shell=bash
# What the scripts of this folder share. Sourced, never run.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Outside the checkout, so that every clone and build folder shares one copy. cmake/Dependencies.cmake looks here.
downloads=${XDG_CACHE_HOME:-$HOME/.cache}/mavo/downloads

is_debian_12() {
    # shellcheck disable=SC1091
    [[ -r /etc/os-release && $(source /etc/os-release && echo "$ID ${VERSION_ID:-}") == 'debian 12' ]]
}

# The Debian 12 archive that apt uses here, or nothing before its first update.
find_mirror() {
    # shellcheck disable=SC2016 # apt expands the field, not the shell.
    apt-get indextargets --format '$(REPO_URI)' 'Codename: bookworm' | sed -n 1p
}

as_root() {
    if ((EUID == 0)); then "$@"; else sudo "$@"; fi
}

# Installs those of the named Debian packages that are missing. Another system is only told what they are.
need_packages() {
    if ! is_debian_12; then
        echo "note: this is not Debian 12; make sure that your system's equivalents of these are installed: $*" >&2
        return
    fi
    local package installed missing=()
    installed=$'\n'$(dpkg-query --show --showformat='${Package} ${db:Status-Status}\n' "$@" 2>/dev/null || true)
    for package; do
        [[ $installed == *$'\n'"$package installed"* ]] || missing+=("$package")
    done
    ((${#missing[@]} > 0)) || return 0
    echo "installing: ${missing[*]}" >&2
    as_root apt-get update -qq >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

need_build_tools() {
    need_packages g++ cmake ninja-build ccache patch pkg-config xz-utils git ca-certificates debian-archive-keyring \
        libssl-dev libnghttp2-dev zlib1g-dev libbrotli-dev libsodium-dev libre2-dev nlohmann-json3-dev libfmt-dev \
        libutf8proc-dev
    "$root/scripts/fetch-sources" >&2
}

# Installs the npm packages that a folder's package-lock.json pins.
need_node_modules() {
    command -v npm >/dev/null || need_packages nodejs npm
    [[ $root/$1/node_modules/.package-lock.json -nt $root/$1/package-lock.json ]] ||
        npm ci --prefix "$root/$1" --ignore-scripts --no-audit --no-fund --loglevel=error >&2
}

need_test_tools() {
    need_build_tools
    need_packages libgtest-dev libgmock-dev libcpp-httplib-dev nghttp2-server tinyproxy-bin openssl b3sum
    need_node_modules tests
}

need_bench_libraries() {
    need_test_tools
    need_packages libbenchmark-dev libgumbo-dev
}

# build PRESET [OPTION=VALUE]... [TARGET]...: configures build/PRESET when it lacks an option, then builds.
build() {
    local preset=$1 word targets=() options=()
    local cache=$root/build/$preset/CMakeCache.txt
    shift
    for word; do
        if [[ $word != *=* ]]; then
            targets+=("$word")
        elif ! grep -qsx "${word%%=*}:[A-Z]*=${word#*=}" "$cache"; then
            options+=("-D$word")
        fi
    done
    if [[ ! -f $root/build/$preset/build.ninja ]] || ((${#options[@]} > 0)); then
        cmake -S "$root" --preset "$preset" --log-level=WARNING "${options[@]}" >&2
    fi
    cmake --build "$root/build/$preset" -- --quiet "${targets[@]}" >&2
}
