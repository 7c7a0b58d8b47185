# Sourced by start.sh and package.sh: refuses a SITE_HOST that is no host, by
# the build's own rule (cmake/site_host.cmake), before anything is installed or
# built. Only the rule's message is shown, not cmake's frame around it.
check_site_host() {
  local top
  top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  if ! cmake -DSITE_HOST="$1" -P "$top/cmake/site_host.cmake" 2>&1 |
       sed -e '/^CMake Error/d' -e '/^Call Stack/,$d' -e '/^$/d' -e 's/^   //' >&2; then
    exit 2
  fi
}
