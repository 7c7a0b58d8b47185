#!/usr/bin/env bash
# Builds the release packages for one novel site into dist/, named after it
# (quenlow-<site>: the host in lower case, a ":" before a port as "-"):
#   quenlow-<site>_<version>_amd64.deb             native build in build-package/, checked by lintian
#   quenlow-<site>-<version>-windows-x86_64.zip    Windows build in build-package-windows/
#   SHA256SUMS                                     the checksums of both
#
# The same commit gives the same bytes in any clone and at any time: every
# time stamp is the last commit's (SOURCE_DATE_EPOCH), no folder name of the
# build gets into the binaries, and both archives are written in a fixed order
# with fixed permissions.
#
#   scripts/package.sh [--dist DIR] [--build-dir DIR] -DSITE_HOST=<host> [-DNAME=VALUE ...]
#
# --build-dir DIR puts the builds into DIR and DIR-windows. The cmake options go
# to both builds (e.g. -DCA_BUNDLE=...). Installs what is missing from Debian's
# packages (mingw-w64, dpkg-dev, lintian). Any other argument is refused before
# anything is installed or built.
set -euo pipefail
# CPack cannot add a file whose name is not ASCII (使用说明.txt) in the C locale
# or with no locale set: the same UTF-8 locale whatever the caller's, one that
# every Debian system has.
export LC_ALL=C.UTF-8
unset LANGUAGE
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/.." && pwd)"
dist="$top/dist"
build="$top/build-package"
usage() {
  cat <<'EOF'
用法：scripts/package.sh [--dist 文件夹] [--build-dir 文件夹] -DSITE_HOST=<网站域名> [-DNAME=VALUE ...]

为这个小说网站构建发布用的包，放在 dist/（或指定的文件夹）里：
  quenlow-<网站>_<版本号>_amd64.deb、quenlow-<网站>-<版本号>-windows-x86_64.zip 和
  SHA256SUMS。把这三个文件交给读者。
  --dist 文件夹        包放在哪里（默认是这个源码文件夹里的 dist/）
  --build-dir 文件夹   构建用的文件夹：这个文件夹和它加上 -windows 的那个（默认是 build-package/）
  -DNAME=VALUE         两个构建都用的 cmake 参数（例如 -DQUENLOW_MAINTAINER="名字 <邮箱>"）
  --help, -h           显示本说明
环境变量 SOURCE_DATE_EPOCH 是包里所有文件的时间（默认是最后一次提交的时间）。

Usage: scripts/package.sh [--dist DIR] [--build-dir DIR] -DSITE_HOST=<host> [-DNAME=VALUE ...]

Builds the release packages for the novel site <host> into dist/ (or DIR):
  quenlow-<site>_<version>_amd64.deb, quenlow-<site>-<version>-windows-x86_64.zip
  and SHA256SUMS. Hand these three files to the readers.
  --dist DIR        where the packages go (default: dist/ of this clone)
  --build-dir DIR   the builds' folders, DIR and DIR-windows (default: build-package/)
  -DNAME=VALUE      a cmake option for both builds (e.g. -DQUENLOW_MAINTAINER="Name <mail>")
  --help, -h        this text
SOURCE_DATE_EPOCH in the environment dates every file (default: the last commit's time).
EOF
}
. "$here/lib/args.sh"
. "$here/lib/site_host.sh"
args_value --dist dist "一个文件夹" "a folder"
args_value --build-dir build "一个文件夹" "a folder"
args_cmake
args_read "$@"
set -- "${cmake_args[@]}"
dist="$(realpath -m "$dist")"
build="$(realpath -m "$build")"
# dpkg-buildflags maps the current folder out of the debug paths: always the same one.
cd "$top"

# A package that only knows the placeholder host is of no use to a reader.
placeholder="$(sed -n 's/^set(SITE_HOST "\([^"]*\)".*/\1/p' "$top/CMakeLists.txt")"
host=""
for arg in "$@"; do
  case "$arg" in
    -DSITE_HOST=* | -DSITE_HOST:*=*) host="${arg#*=}" ;;
  esac
done
if [ -z "$host" ] || [ "$host" = "$placeholder" ]; then
  args_refuse "不为占位的域名 $placeholder 打包，请写出小说网站的域名：-DSITE_HOST=<网站域名>" \
    "refusing to package for the placeholder host $placeholder; name the novel site's host: -DSITE_HOST=<host>"
fi
# The same rule as the build's, before anything is installed or built.
check_site_host "$host"

"$here/setup.sh" dpkg-dev lintian g++-mingw-w64-x86-64
mkdir -p "$dist"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$top" log -1 --format=%ct)" || {
    echo "package.sh: no git history to date the packages; set SOURCE_DATE_EPOCH." >&2
    exit 2
  }
fi
export SOURCE_DATE_EPOCH
# Files made by the build inherit no permissions of this shell.
umask 022

# Debian's hardening flags, as its own packages are built with.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
echo "== Debian package, for $host"
# Packaged: --help names the installed guide and manual pages.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLOW_TESTS=OFF \
  -DQUENLOW_BENCH=OFF -DQUENLOW_PACKAGED=ON -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" "$@" >/dev/null
cmake --build "$build" -j 2
(cd "$build" && cpack -G DEB >/dev/null)
version="$(sed -n 's/^project(quenlow VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")"
# The packages' name, quenlow-<site>, as the build made it.
package="$(sed -n 's/^QUENLOW_PACKAGE:INTERNAL=//p' "$build/CMakeCache.txt")"
deb="${package}_${version}_$(dpkg --print-architecture).deb"
zip="$package-$version-windows-x86_64.zip"
# CPack computes the dependencies; dpkg-deb writes the archive, with every
# time stamp at SOURCE_DATE_EPOCH, the files sorted and owned by root.
root="$build/deb-root"
rm -rf "$root"
dpkg-deb -R "$build/dist/$deb" "$root"
chmod -R go-w "$root"
find "$root" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --build "$root" "$dist/$deb" >/dev/null

echo "== Windows zip, for $host"
"$here/build-windows.sh" --build-dir "$build-windows" -DQUENLOW_TESTS=OFF -DQUENLOW_PACKAGED=ON "$@"
stage="$build-windows/zip-root"
rm -rf "$stage"
cmake --install "$build-windows" --prefix "$stage" >/dev/null  # linked stripped
/usr/bin/python3 -B "$top/packaging/zip_release.py" "$stage" "$dist/$zip"
(cd "$dist" && sha256sum "$deb" "$zip" >SHA256SUMS)

echo "== lintian"
# Nothing is overridden: any error or warning fails the packaging, and the
# pedantic and informational tags are shown.
status=0
report="$(lintian --info --pedantic --fail-on error,warning "$dist/$deb" 2>&1)" || status=$?
grep -v '^running with root privileges' <<<"$report" || true
if [ "$status" -ne 0 ]; then
  echo "package.sh: lintian found errors or warnings in $deb" >&2
  exit 1
fi
echo "lintian: no errors or warnings"
# Lintian checks the machine-readable format only in a source package.
"$top/packaging/lint_copyright.sh" "$build/packaging/copyright" || {
  echo "package.sh: lintian found errors or warnings in the copyright file" >&2
  exit 1
}
echo "lintian (copyright file, machine-readable format): no errors or warnings"
ls -l "$dist/$deb" "$dist/$zip"
cat "$dist/SHA256SUMS"
cat <<EOF

已为 https://$host 打好包，在 $dist/ 里：
  $deb、$zip 和 SHA256SUMS。把这三个文件交给读者。
The packages for https://$host are in $dist/:
  $deb, $zip and SHA256SUMS. Hand these three files to the readers.
EOF
