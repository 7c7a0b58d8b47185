#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
#
#   scripts/start.sh                            the local sample site and a build for it
#   scripts/start.sh -DSITE_HOST=<host> [...]   a Release build of the program alone for
#                                               that site: build-release/build/quenlow
#   scripts/start.sh --help                     what it takes
#
# Other -DNAME=VALUE arguments go to cmake; anything else is refused before
# anything is installed or built. Installs only what building the program needs
# (and, for the sample site, Python's brotli): no test tool, no service. The
# book is saved in books/ of this clone (kept out of git); the script says so
# before the program starts.
#
# The script becomes the program (exec): killed in any way, even by SIGKILL, it
# leaves nothing behind that would read the terminal. Each run starts a copy of
# the program of its own, so that a second start.sh may rebuild while the first
# one's program runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/.." && pwd)"
usage() {
  cat <<'EOF'
用法：scripts/start.sh [-DSITE_HOST=<网站域名>] [-DNAME=VALUE ...]
Usage: scripts/start.sh [-DSITE_HOST=<host>] [-DNAME=VALUE ...]

  不带参数：为本机的示例网站构建并启动程序，并说明要输入的地址。
  -DSITE_HOST=<网站域名>：为这个小说网站构建程序（Release），程序在
  build-release/build/quenlow，可以在任何文件夹中用这个路径启动。
  -DNAME=VALUE：其他 cmake 参数。
  --help, -h：显示本说明。
书保存在这个源码文件夹的 books/ 里。

  (nothing)             builds the program for a local sample site with one sample
                        book, starts the site and the program, and says which
                        address to type
  -DSITE_HOST=<host>    builds the program for that novel site (Release):
                        build-release/build/quenlow, which runs from any folder
  -DNAME=VALUE          another cmake option
  --help, -h            this text
The book is saved in books/ of this clone.
EOF
}
. "$here/lib/args.sh"
. "$here/lib/site_host.sh"
args_cmake
args_read "$@"
site=""
site_given=false
for arg in "${cmake_args[@]}"; do
  case "$arg" in
    -DSITE_HOST=* | -DSITE_HOST:*=*) site="${arg#*=}" site_given=true ;;
  esac
done
# What the build needs, no test tool and no service; the sample site needs brotli too.
if $site_given; then
  "$here/setup.sh" --build-only
  # Refused before anything is said about building for it.
  check_site_host "$site"
else
  "$here/setup.sh" --build-only python3-brotli
fi

books="$top/books"
mkdir -p "$books"

# Runs a command with its output kept back, shown only if it fails.
quietly() {
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

# A folder for this run in $1, named after this process, which becomes the
# program: the folders of runs whose process has ended are removed first.
run_folder() {
  local old
  for old in "$1"/run-*; do
    [ -d "$old" ] || continue
    kill -0 "${old##*-}" 2>/dev/null || rm -rf "$old"
  done
  run="$1/run-$$"
  rm -rf "$run"
  mkdir -p "$run"
}

# Builds the program alone into $1 (cmake arguments follow), one start.sh at a
# time per build folder, and copies it into this run's folder.
build_program() {
  local build="$1"
  shift
  mkdir -p "$build"
  exec 9>"$build.lock"
  flock 9
  quietly cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLOW_TESTS=OFF \
    -DQUENLOW_BENCH=OFF "$@"
  quietly cmake --build "$build" --target quenlow
  cp "$build/quenlow" "$run/quenlow"
  exec 9>&-
}

if $site_given; then
  run_folder "$top/build-release"
  echo "正在为 https://$site 构建 quenlow（第一次需要一两分钟）..."
  echo "Building quenlow for https://$site (a minute or two the first time)..."
  build_program "$top/build-release/build" "$@"
  built="$("$run/quenlow" --version)"
  if [ "$built" = "${built% ($site)}" ]; then
    echo "start.sh：构建出的程序是“$built”，不是为 $site 构建的" >&2
    echo "start.sh: the program built is \"$built\", not for $site" >&2
    exit 1
  fi
  cat <<EOF
已为 https://$site 构建好 quenlow。
程序位于 $top/build-release/build/quenlow
可在任何文件夹中用这个完整路径启动它，书会保存在启动时所在的文件夹。
Quenlow is built for https://$site
The program is $top/build-release/build/quenlow
Start it from any folder with that path: the book is saved in the folder it is started from.

这次书会保存在 $books/
This time the book is saved in $books/

EOF
  cd "$books"
  exec "$run/quenlow"
fi

# No site named: the sample book on the local test site, so that the first
# command shows a whole run. Its own certificate authority, renewed before the
# week it is valid for runs out.
work="$top/build-sample"
run_folder "$work"
certs="$work/certs"
(
  flock 9
  for pem in ca.pem server.pem; do
    if ! openssl x509 -checkend 86400 -noout -in "$certs/$pem" >/dev/null 2>&1; then
      rm -rf "$certs"
    fi
  done
  /usr/bin/python3 -I "$top/tests/site/test_site.py" certs "$certs"
) 9>"$work/certs.lock"

# The site ends when the program does: it stops at the end of its standard
# input, whose writing end this script holds on fd 3 and hands on to the
# program, closed by the system whichever way either ends. (Not a coproc: bash
# closes a coproc's descriptors, and their copies, in the program it starts.)
# The site ignores Ctrl-C, which is the program's to answer.
mkfifo "$run/site_in" "$run/ports"
(
  trap '' INT QUIT
  exec /usr/bin/python3 -I "$top/tests/site/test_site.py" serve --certs "$certs" --stop-on-eof \
    <"$run/site_in" >"$run/ports" 2>"$run/site.log"
) &
exec 3>"$run/site_in"
# All three ports at once: the site must never write to a closed pipe.
{ read -r port && read -r _ && read -r _; } <"$run/ports" || { cat "$run/site.log" >&2; exit 1; }

echo "正在为本机的示例网站构建 quenlow（第一次需要一两分钟）..."
echo "Building quenlow for the local sample site (a minute or two the first time)..."
# The site and its roots last, so that no other option given takes their place.
build_program "$work/build" "$@" -DSITE_HOST="127.0.0.1:$port" -DCA_BUNDLE="$certs/ca.pem"
# The address printed below is the one the program just built takes: it says
# which site it is for.
built="$("$run/quenlow" --version)"
if [ "$built" = "${built% (127.0.0.1:$port)}" ]; then
  echo "start.sh：构建出的程序是“$built”，不是为示例网站 127.0.0.1:$port 构建的" >&2
  echo "start.sh: the program built is \"$built\", not for the sample site 127.0.0.1:$port" >&2
  exit 1
fi

cat <<EOF
这是示例网站：本机上的一个测试网站，只有一本示例书，不是真正的小说网站。
程序要求输入链接时，请输入：  https://127.0.0.1:$port/8_120/
书会保存在 $books/
为真正的小说网站构建：        $0 -DSITE_HOST=<小说网站的域名>
This is the sample site: a local test site with a sample book, not the novel site.
Type this address when asked:  https://127.0.0.1:$port/8_120/
The book is saved in $books/
To build for the real site:    $0 -DSITE_HOST=<host name of the novel site>

EOF
cd "$books"
exec "$run/quenlow"
