#!/usr/bin/env bash
# Cross-builds quenlow.exe (and its unit tests) into build-windows/ with
# mingw-w64, on a static libcurl (Schannel) and zlib made here from Debian's
# source packages. The result is <dir>/quenlow.exe.
#
#   scripts/build-windows.sh [--deps-only | --sources-only] [--build-dir DIR] [-DNAME=VALUE ...]
#
# --deps-only stops once the libraries are there; --sources-only once the
# private sources list is written (nothing is downloaded); --build-dir builds
# into DIR instead of build-windows/; -DNAME=VALUE goes to cmake. Anything else
# is refused before anything is installed or built.
#
# The libraries are built once into <cache>/<versions>-<recipe>/ and reused by
# every clone and build folder; <cache> is $QUENLOW_WINDOWS_DEPS, by default
# ~/.cache/quenlow/windows-deps. <recipe> is a digest of how they are built
# (this script's build steps, the compilers), so a changed build never reuses an
# old one. Their sources come through apt-get source with a sources list, lists
# and cache of their own under <cache>/apt/, so the machine's apt set-up is
# never touched; the archive and suite in that list are the ones the machine's
# apt already uses (its main suite, as apt-get indextargets reports it), checked
# with the keys the machine's apt trusts for that archive: its entry's Signed-By,
# else apt's own trusted keyrings. They are Debian's curl and zlib: on another
# system the script says so and stops. The prefix is printed last on a line
# "curl prefix: DIR".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
deps_only=false
sources_only=false
build="$here/../build-windows"
usage() {
  cat <<'EOF'
用法：scripts/build-windows.sh [--deps-only | --sources-only] [--build-dir 文件夹] [-DNAME=VALUE ...]

为 Windows 交叉编译 quenlow.exe，放在 build-windows/（或指定的文件夹）里。它用到的 curl
和 zlib 静态库由 Debian 的源码包构建一次（通过本机 apt 的软件源下载，用 apt 信任的密钥验证，
放在脚本自己的 apt 目录里）。
  --deps-only          库构建好后就停下
  --sources-only       写好脚本自己的软件源列表后就停下
  --build-dir 文件夹   把 quenlow.exe 构建在这个文件夹里
  -DNAME=VALUE         cmake 参数（例如 -DSITE_HOST=<网站域名>）
  --help, -h           显示本说明

Usage: scripts/build-windows.sh [--deps-only | --sources-only] [--build-dir DIR] [-DNAME=VALUE ...]

Cross-builds quenlow.exe into build-windows/ (or DIR), on a static libcurl and
zlib built once from Debian's source packages (fetched through the machine's
apt sources, with their keys, into a private apt state).
  --deps-only       stop once the libraries are built
  --sources-only    stop once the private sources list is written
  --build-dir DIR   build quenlow.exe into DIR
  -DNAME=VALUE      a cmake option (e.g. -DSITE_HOST=<host>)
  --help, -h        this text
EOF
}
. "$here/lib/args.sh"
args_flag --deps-only deps_only
args_flag --sources-only sources_only
args_value --build-dir build "一个文件夹" "a folder"
args_cmake
args_read "$@"
build="$(realpath -m "$build")"
set -- "${cmake_args[@]}"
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

# The archive and suite the machine's apt already uses: a machine that reaches
# Debian only through a mirror builds from that mirror. Its main suite, the one
# named after the release: only that one serves sources (not -updates or the
# security suite).
machine_archive() {  # prints "URI SUITE ENTRY" (ENTRY: FILE:N), nothing when apt knows none
  local codename
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  apt-get indextargets --no-release-info \
      --format '$(TARGET_OF) $(COMPONENT) $(REPO_URI) $(RELEASE) $(SOURCESENTRY)' 2>/dev/null |
    awk -v codename="$codename" '
      ($1 == "deb" || $1 == "deb-src") && $2 == "main" {
        if ($4 == codename) { print $3, $4, $5; found = 1; exit }
        if (first == "" && $4 !~ /-/) first = $3 " " $4 " " $5
      }
      END { if (!found && first != "") print first }'
}
# The Signed-By of a sources entry, FILE:N as apt-get indextargets names it
# (the Nth line of a one-line list, the Nth stanza of a deb822 file), as
# written there: a keyring's path, fingerprints, or a key block with its
# continuation lines. Nothing when it has none.
signed_by() {
  local file="${1%:*}" n="${1##*:}"
  case "$file" in
    *.sources)
      awk -v n="$n" '
        BEGIN { stanza = 1 }
        /^#/ { next }
        /^[ \t]*$/ { if (inside) { stanza++; inside = 0 } next }
        { inside = 1 }
        stanza == n && tolower($0) ~ /^signed-by:/ { sub(/^[^:]*:[ \t]*/, ""); print; more = 1; next }
        stanza == n && more && /^[ \t]/ { print; next }
        { more = 0 }' "$file" ;;
    *)
      awk -v n="$n" 'NR == n && match($0, /\[[^]]*\]/) {
          options = substr($0, RSTART + 1, RLENGTH - 2)
          if (match(options, /signed-by=[^ \t]+/)) print substr(options, RSTART + 10, RLENGTH - 10)
        }' "$file" ;;
  esac
}
read -r archive suite entry <<<"$(machine_archive)" || true
if [ -z "${archive:-}" ]; then
  echo "build-windows.sh: the machine's apt sources name no main suite of an archive" \
       "(apt-get indextargets); Debian's sources cannot be fetched." >&2
  exit 1
fi
# Debian's own curl and zlib: their versions and copyright files go into the
# zip's notices, and only they were tried. The archive's origin as apt last
# read it, else the system's.
origin=$(apt-get indextargets --format '$(REPO_URI) $(ORIGIN)' 2>/dev/null |
           awk -v uri="$archive" '$1 == uri && $2 != "" && $2 !~ /^\$/ { print $2; exit }')
if [ -z "$origin" ]; then
  origin=$(. /etc/os-release 2>/dev/null || true
           if [ "${ID:-}" = debian ]; then echo Debian; else echo "${NAME:-${ID:-an unknown system}}"; fi)
fi
if [ "$origin" != Debian ]; then
  echo "build-windows.sh: quenlow.exe is built from Debian's own curl and zlib sources," \
       "but this machine's apt uses $origin's archive ($archive); tried on Debian 12 only." >&2
  exit 1
fi
echo "Sources from the machine's apt configuration: $archive $suite main"
keys="$(signed_by "$entry")"
rm -rf "$apt_dir/sources.list.d"
mkdir -p "$apt_dir/sources.list.d"
# Written in the entry's own form, so its Signed-By means what it meant there.
case "${entry%:*}" in
  *.sources)
    { printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n' "$archive" "$suite"
      [ -z "$keys" ] || printf 'Signed-By: %s\n' "$keys"
    } >"$apt_dir/sources.list.d/quenlow.sources"
    : >"$apt_dir/sources.list" ;;
  *)
    echo "deb-src ${keys:+[signed-by=$keys] }$archive $suite main" >"$apt_dir/sources.list" ;;
esac
if [ -n "$keys" ]; then
  echo "Keys: the entry's Signed-By, $(head -n 1 <<<"$keys")"
else
  echo "Keys: apt's trusted keyrings (the entry names none)"
fi
! $sources_only || exit 0
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
             -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
             -o "Acquire::Languages=none")
# apt drops to its own user for downloads, which may not write here.
[ "$(id -u)" -ne 0 ] || apt_options+=(-o "APT::Sandbox::User=root")

# How the libraries are built; the cache key is a digest of this function.
build_deps() {
  local work="$prefix.work"
  rm -rf "$work" "$prefix"
  mkdir -p "$work" "$prefix/include" "$prefix/lib"
  (cd "$work" && apt-get "${apt_options[@]}" -qq source "curl=$curl_version" "zlib=$zlib_version" \
     >/dev/null)

  # zlib needs no build system: its C files and ar.
  local zsrc
  zsrc=$(echo "$work"/zlib-*/)
  # The work folder's name stays out of the objects: any folder gives the same bytes.
  local map="-ffile-prefix-map=$work=."
  (cd "$zsrc" && ls ./*.c | grep -v example | xargs -P 2 -n 4 "$cc" -O2 "$map" -c)
  "$triple-ar" rcsD "$prefix/lib/libz.a" "$zsrc"/*.o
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
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS="$map" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
        -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
        -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
        -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
        -DUSE_NGHTTP2=OFF -DCURL_USE_LIBPSL=OFF \
        -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none >"$work/curl-configure.log"
  cmake --build "$work/curl-build" -j 2 --target libcurl >/dev/null
  cmake --install "$work/curl-build" >/dev/null

  # Their licences travel with quenlow.exe (THIRD-PARTY-NOTICES.txt): each
  # package's own copyright file and the version built.
  mkdir -p "$prefix/notices"
  cp "$csrc/debian/copyright" "$prefix/notices/curl.copyright"
  cp "$zsrc/debian/copyright" "$prefix/notices/zlib.copyright"
  echo "$curl_version" >"$prefix/notices/curl.version"
  echo "$zlib_version" >"$prefix/notices/zlib.version"
  rm -rf "$work"
  touch "$prefix/done"
}

source_version() {  # empty when the lists are not there yet
  { apt-cache "${apt_options[@]}" showsrc --only-source "$1" 2>/dev/null || true; } |
    sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# Whatever changes the libraries' bytes: the build steps and the compilers.
recipe=$({ declare -f build_deps; "$cc" --version | head -n 1; cmake --version | head -n 1
           dpkg-query -W -f '${Version}' mingw-w64-x86-64-dev; } | sha256sum | cut -c 1-12)

prefix_for() {  # curl version, zlib version; no epochs in the folder name
  echo "$deps/curl-${1#*:}_zlib-${2#*:}-$recipe"
}

start=$SECONDS
# The lists from an earlier run name the versions: a prefix built for them is
# used without going to the network at all.
curl_version=$(source_version curl)
zlib_version=$(source_version zlib)
if [ -z "$curl_version" ] || [ -z "$zlib_version" ] ||
   [ ! -f "$(prefix_for "$curl_version" "$zlib_version")/done" ]; then
  echo "Fetching the source lists (deb-src $archive $suite main)"
  if ! update_log=$(apt-get "${apt_options[@]}" -qq update 2>&1); then
    echo "build-windows.sh: cannot fetch the source lists of $archive $suite:" \
         "$(grep -m 1 -E '^(E|W):' <<<"$update_log" || tail -n 1 <<<"$update_log")" >&2
    exit 1
  fi
  curl_version=$(source_version curl)
  zlib_version=$(source_version zlib)
  [ -n "$curl_version" ] && [ -n "$zlib_version" ] || {
    echo "no source package for curl or zlib in the lists" >&2
    exit 1
  }
fi
prefix="$(prefix_for "$curl_version" "$zlib_version")"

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
      -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" \
      -DQUENLOW_NOTICES_DIR="$prefix/notices" "$@" >/dev/null
cmake --build "$build" -j 2
echo "curl prefix: $prefix"
