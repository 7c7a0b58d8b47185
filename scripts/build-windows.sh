#!/usr/bin/env bash
# Cross-builds quenlow.exe (and its unit tests) into build-windows/ with
# mingw-w64, on a static libcurl (Schannel) and zlib made here from Debian's
# source packages. The result is <dir>/quenlow.exe.
#
#   scripts/build-windows.sh [--deps-only | --build-dir DIR] [cmake args]
#
# --deps-only stops once the libraries are there; --build-dir builds into DIR
# instead of build-windows/.
#
# The libraries are built once into <cache>/<versions>/ and reused by every
# clone and build folder; <cache> is $QUENLOW_WINDOWS_DEPS, by default
# ~/.cache/quenlow/windows-deps. Their sources come through apt-get source with
# a sources list, lists and cache of their own under <cache>/apt/, so the
# machine's apt set-up is never touched. The prefix is printed last on a line
# "curl prefix: DIR".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
deps_only=false
build="$here/../build-windows"
case "${1:-}" in
  --deps-only) deps_only=true; shift ;;
  --build-dir) build="$(realpath -m "$2")"; shift 2 ;;
esac
"$here/setup.sh" g++-mingw-w64-x86-64 dpkg-dev
cd "$here/.."
root="$PWD"
# Outside the clone: a fresh clone would otherwise spend minutes on the same build.
deps="${QUENLOW_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/quenlow/windows-deps}"
triple=x86_64-w64-mingw32
cc="$triple-gcc-posix"

# ---------------------------------------------------------------- sources

apt_dir="$deps/apt"
mkdir -p "$deps"
# One build at a time per cache, whichever clone asks.
exec 9>"$deps/lock"
flock 9
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
# Only the main suite serves sources; the security suite has none.
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
     "http://deb.debian.org/debian bookworm main" >"$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
             -o "Acquire::Languages=none")
# apt drops to its own user for downloads, which may not write here.
[ "$(id -u)" -ne 0 ] || apt_options+=(-o "APT::Sandbox::User=root")

source_version() {  # empty when the lists are not there yet
  { apt-cache "${apt_options[@]}" showsrc --only-source "$1" 2>/dev/null || true; } |
    sed -n 's/^Version: //p' | sort -V | tail -n 1
}

prefix_for() {  # curl version, zlib version; no epochs in the folder name
  echo "$deps/curl-${1#*:}_zlib-${2#*:}"
}

start=$SECONDS
# The lists from an earlier run name the versions: a prefix built for them is
# used without going to the network at all.
curl_version=$(source_version curl)
zlib_version=$(source_version zlib)
if [ -z "$curl_version" ] || [ -z "$zlib_version" ] ||
   [ ! -f "$(prefix_for "$curl_version" "$zlib_version")/done" ]; then
  echo "Fetching the source lists (deb-src bookworm main)"
  apt-get "${apt_options[@]}" -qq update
  curl_version=$(source_version curl)
  zlib_version=$(source_version zlib)
  [ -n "$curl_version" ] && [ -n "$zlib_version" ] || {
    echo "no source package for curl or zlib in the lists" >&2
    exit 1
  }
fi
prefix="$(prefix_for "$curl_version" "$zlib_version")"

# ---------------------------------------------------------------- libraries

build_deps() {
  local work="$prefix.work"
  rm -rf "$work" "$prefix"
  mkdir -p "$work" "$prefix/include" "$prefix/lib"
  (cd "$work" && apt-get "${apt_options[@]}" -qq source "curl=$curl_version" "zlib=$zlib_version" \
     >/dev/null)

  # zlib needs no build system: its C files and ar.
  local zsrc
  zsrc=$(echo "$work"/zlib-*/)
  (cd "$zsrc" && ls ./*.c | grep -v example | xargs -P 2 -n 4 "$cc" -O2 -c)
  "$triple-ar" rcs "$prefix/lib/libz.a" "$zsrc"/*.o
  cp "$zsrc/zlib.h" "$zsrc/zconf.h" "$prefix/include/"

  # curl's own CMake, the library alone: HTTP(S) only, Schannel, zlib. No CA
  # file or folder: curl would otherwise compile in the build machine's path.
  local csrc
  csrc=$(echo "$work"/curl-*/)
  cmake -S "$csrc" -B "$work/curl-build" -G Ninja -Wno-dev --no-warn-unused-cli \
        -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_RC_COMPILER="$triple-windres" \
        -DCMAKE_FIND_ROOT_PATH="/usr/$triple" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
        -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
        -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
        -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
        -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
        -DUSE_NGHTTP2=OFF -DCURL_USE_LIBPSL=OFF \
        -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none >"$work/curl-configure.log"
  cmake --build "$work/curl-build" -j 2 --target libcurl >/dev/null
  cmake --install "$work/curl-build" >/dev/null
  rm -rf "$work"
  touch "$prefix/done"
}

if [ -f "$prefix/done" ]; then
  echo "Using curl $curl_version and zlib $zlib_version, built before"
else
  echo "Building curl $curl_version and zlib $zlib_version (Debian sources) for Windows"
  build_deps
  echo "Fetched and built in $((SECONDS - start)) s"
fi
exec 9>&-
! $deps_only || exit 0

# ---------------------------------------------------------------- quenlow.exe

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DCURL_DIR="$prefix/lib/cmake/CURL" \
      -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" "$@" >/dev/null
cmake --build "$build" -j 2
echo "curl prefix: $prefix"
