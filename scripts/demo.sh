#!/usr/bin/env bash
# Starts the local test site with a sample book and runs the program against it,
# so a whole run can be watched without the real site. The book file is written
# to the current directory.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$here/.."
"$here/setup.sh"

work="$top/build-demo"
mkdir -p "$work"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/python3 -I "$top/tests/site/test_site.py" certs "$work/certs"
cmake -S "$top" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLOW_TESTS=OFF \
  -DQUENLOW_BENCH=OFF -DSITE_HOST="127.0.0.1:$port" -DCA_BUNDLE="$work/certs/ca.pem" >/dev/null
cmake --build "$work/build" --target quenlow >/dev/null

# The site ends when this script does (its standard input closes).
exec 3> >(exec /usr/bin/python3 -I "$top/tests/site/test_site.py" serve --certs "$work/certs" \
  --port "$port" --stop-on-eof >/dev/null)
sleep 0.5
echo "Sample site on https://127.0.0.1:$port — type this address when asked:"
echo
echo "    https://127.0.0.1:$port/8_120/"
echo
"$work/build/quenlow"
