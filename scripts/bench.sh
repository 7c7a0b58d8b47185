#!/usr/bin/env bash
# Benchmarks: quenlow against curl and against a libcurl loop that also writes
# the bodies to disk ("bound + disk") on a local nginx site, peak memory for a
# small and a large book, for the worst pages and cookie floods (from the test
# site), cookie floods' time and memory on nginx against the same book without
# them and against curl, and the readers against a memchr pass. Never part of the tests.
#
#   scripts/bench.sh [runs]      (default 7 timed runs of each client)
#
# Builds Release into build-bench/ for a site on 127.0.0.1 with a certificate
# authority made afresh by this run; writes bench/quenlow_vs_curl.png.
set -euo pipefail
usage() {
  cat <<'EOF'
Usage: scripts/bench.sh [runs]

Benchmarks quenlow against curl on a local nginx site, memory, cookie floods
and the readers (default 7 timed runs of each client); never part of the tests.
  --help, -h   this text
EOF
}
. "$(dirname "$0")/lib/args.sh"
runs=7
args_word runs '^[1-9][0-9]*$'
args_read "$@"
cd "$(dirname "$0")/.."
repo="$PWD"

scripts/setup.sh
# nginx only as a program run by this script: stop its package from starting
# the system's service on install.
extra=()
for p in nginx-light gnuplot-nox time curl; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || extra+=("$p")
done
if ((${#extra[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  policy="$(mktemp)"
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod +x "$policy"
  echo "Installing: ${extra[*]}"
  $sudo env POLICYRCD="$policy" DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${extra[@]}"
  rm -f "$policy"
fi

build="$repo/build-bench"
mkdir -p "$build/ca" "$build/results"
work="$(mktemp -d /tmp/quenlow-bench.XXXXXX)"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill -QUIT "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A free loopback port; it is compiled into the program, so it is chosen first.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

# A certificate authority for this run only, and the server's certificate.
ca="$build/ca/ca.pem"
(
  cd "$work"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out "$ca" -days 2 \
    -subj "/CN=Quenlow bench CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
    -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >ext.cnf
  openssl x509 -req -in server.csr -CA "$ca" -CAkey ca.key -CAcreateserial -days 2 \
    -extfile ext.cnf -out server.pem 2>/dev/null
  rm ca.key
)

echo "Building Release into build-bench/ for 127.0.0.1:$port"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSITE_HOST="127.0.0.1:$port" \
  -DCA_BUNDLE="$ca" -DQUENLOW_TESTS=OFF -DQUENLOW_BENCH=ON >/dev/null
cmake --build "$build" -j2

echo "Writing the books"
site="$work/site"
python3 bench/make_book.py "$site" 12_345 1000
python3 bench/make_book.py "$site" 1_100 100 --seed 2
python3 bench/make_book.py "$site" 2_10000 10000 --seed 3
# The same 400 chapters seven times: plain, and with a cookie flood on every page.
for book in 3_400 4_400 5_400 6_400 7_400 8_400 9_400; do
  python3 bench/make_book.py "$site" "$book" 400 --seed 4
done

mkdir -p "$work/nginx"
user_line=""
[ "$(id -u)" -ne 0 ] || user_line="user $(id -un) $(id -gn);"
# Every page of a flooded book sets new cookies (the request's id makes every
# name new): 40 or 60 of 3.9 KB, or 200 of 1.2 KB, as curl takes no more than
# 300 KB of headers a response; 60 or 200 of 100 bytes, where receiving them
# costs little and the jar's own work shows; and 3 with a Path of 95 KB, where
# the attributes, not the values, are what is large.
floods=("4_400:40:3900" "5_400:60:3900" "6_400:200:1200" "7_400:60:100" "8_400:200:100"
  "9_400:3:100:95000")
for flood in "${floods[@]}"; do
  IFS=: read -r book count size path_size <<<"$flood"
  value="$(head -c "$size" /dev/zero | tr '\0' c)"
  path="/"
  printf 'location ^~ /%s/ {\n' "$book"
  if [ -n "$path_size" ]; then
    # nginx takes no parameter of 4 KB or more: the path is a variable repeated.
    piece=3958
    printf '  set $path_piece "%s";\n' "$(head -c "$piece" /dev/zero | tr '\0' p)"
    path="/$(head -c "$(((path_size - 1) % piece))" /dev/zero | tr '\0' p)"
    for _ in $(seq $(((path_size - 1) / piece))); do path+='$path_piece'; done
  fi
  for i in $(seq 0 $((count - 1))); do
    printf '  add_header Set-Cookie "f%d_$request_id=%s; Path=%s; Secure";\n' "$i" "$value" "$path"
  done
  printf '}\n'
done >"$work/nginx/cookie_floods.conf"
flood_args=()
for flood in "${floods[@]}"; do flood_args+=(--flood "3_400:${flood%%:*}:400:${flood#*:}"); done
sed -e "s|@USER_LINE@|$user_line|" -e "s|@PREFIX@|$work/nginx|g" -e "s|@PORT@|$port|g" \
  -e "s|@CERT@|$work/server.pem|" -e "s|@KEY@|$work/server.key|" -e "s|@ROOT@|$site|" \
  bench/nginx.conf.in >"$work/nginx/nginx.conf"
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -s -o /dev/null --cacert "$ca" "https://127.0.0.1:$port/12_345/" && break
  sleep 0.1
done

echo "Timing $runs runs of each client"
python3 bench/measure.py --quenlow "$build/quenlow" --ca "$ca" --port "$port" --runs "$runs" \
  --bound-disk "$build/bench/quenlow_bound_disk" "${flood_args[@]}" --server-pid "$nginx_pid" \
  --out "$build/results/end_to_end.json"

# Stopping nginx writes out its buffered access log, which gives the timelines.
kill -QUIT "$nginx_pid"
wait "$nginx_pid" || true
nginx_pid=""

# The hostile pages, from the test site on the same port with the same certificate.
echo "Measuring the worst pages and a cookie flood"
certs="$work/site-certs"
mkdir -p "$certs"
for prefix in "" other_; do
  cp "$ca" "$certs/${prefix}ca.pem"
  cp "$work/server.pem" "$certs/${prefix}server.pem"
  cp "$work/server.key" "$certs/${prefix}server.key"
done
# The site makes certificates of its own unless it finds the record of the
# names its certificates were made for: these are for 127.0.0.1 alone, all
# that is asked of it here.
/usr/bin/python3 -c 'import sys; sys.path.insert(0, "tests/site"); import test_site
sys.stdout.write(test_site.SERVER_EXT)' >"$certs/server.ext"
python3 bench/network_memory.py --quenlow "$build/quenlow" --port "$port" --certs "$certs" \
  --out "$build/results/network.json"

readers_json=""
if [ -x "$build/bench/quenlow_bench" ]; then
  echo "Running the readers' benchmark"
  readers_json="$build/results/readers.json"
  "$build/bench/quenlow_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=false \
    --benchmark_out="$readers_json" --benchmark_out_format=json >/dev/null
else
  echo "No readers' benchmark target was built (bench/*_bench.cpp missing?)"
fi

echo "Picture: bench/quenlow_vs_curl.png; figures: build-bench/results/"
echo
# Its last line: quenlow / bound+disk, wall and CPU.
python3 bench/report.py --results "$build/results/end_to_end.json" \
  --access-log "$work/nginx/access.log" ${readers_json:+--readers "$readers_json"} \
  --network "$build/results/network.json" \
  --png "$repo/bench/quenlow_vs_curl.png" --work "$build/results"
