#!/usr/bin/env bash
# Installs what is missing, builds and starts the program in the current directory.
#
#   scripts/start.sh                            the local sample site and a build for it
#   scripts/start.sh -DSITE_HOST=<host> [...]   a build for that site (into build/)
#
# Other arguments go to cmake. The book file is written to the current directory.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$here/.."
"$here/setup.sh"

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

for arg in "$@"; do
  case "$arg" in
    -DSITE_HOST=* | -DSITE_HOST:*=*)
      "$here/build.sh" "$@"
      echo "Quenlow is built for https://${arg#*=}"
      exec "$top/build/quenlow"
      ;;
  esac
done

# No site named: the sample book on the local test site, so that the first
# command shows a whole run. Its own certificate authority, renewed before the
# week it is valid for runs out.
work="$top/build-sample"
certs="$work/certs"
for pem in ca.pem server.pem; do
  if ! openssl x509 -checkend 86400 -noout -in "$certs/$pem" >/dev/null 2>&1; then
    rm -rf "$certs"
  fi
done
/usr/bin/python3 -I "$top/tests/site/test_site.py" certs "$certs"

# The site ends when this script does: its standard input is ours, closed by
# the system whichever way the script ends. It ignores Ctrl-C, which is the
# program's to answer.
coproc SITE {
  trap '' INT QUIT
  exec /usr/bin/python3 -I "$top/tests/site/test_site.py" serve --certs "$certs" --stop-on-eof \
    2>"$work/site.log"
}
read -r port <&"${SITE[0]}" || { cat "$work/site.log" >&2; exit 1; }

echo "Building quenlow for the local sample site (a minute or two the first time)..."
quietly cmake -S "$top" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLOW_TESTS=OFF \
  -DQUENLOW_BENCH=OFF -DSITE_HOST="127.0.0.1:$port" -DCA_BUNDLE="$certs/ca.pem" "$@"
quietly cmake --build "$work/build" --target quenlow

cat <<EOF
This is the sample site: a local test site with a sample book, not the novel site.
Type this address when asked:  https://127.0.0.1:$port/8_120/
To build for the real site:    $0 -DSITE_HOST=<host name of the novel site>

EOF
"$work/build/quenlow"
