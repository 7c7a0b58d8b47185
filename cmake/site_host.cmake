# SITE_HOST is the host part of every address the program takes: a host name
# or an IP address (IPv6 in brackets), with an optional port, and nothing
# else. A scheme, a path or a blank in it would make every address the reader
# types fail, so the build refuses it.
#
# Included by the project, and run alone by scripts/package.sh:
#   cmake -DSITE_HOST=<value> -P cmake/site_host.cmake
function(quenlow_check_site_host host)
  set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
  set(valid FALSE)
  string(LENGTH "${host}" length)
  if(host MATCHES "^(${label}(\\.${label})*|\\[[0-9A-Fa-f:.]+\\])(:([0-9]+))?$")
    set(valid TRUE)
    set(port "${CMAKE_MATCH_6}")
    if(NOT port STREQUAL "")
      string(LENGTH "${port}" port_digits)
      if(port_digits GREATER 5 OR port LESS 1 OR port GREATER 65535)
        set(valid FALSE)
      endif()
    endif()
  endif()
  if(length GREATER 253)
    set(valid FALSE)
  endif()
  if(NOT valid)
    # Chinese first, for the readers the guide's build section is written for.
    # Each line starts with a blank: cmake then shows it as it is, unwrapped.
    message(FATAL_ERROR
      " SITE_HOST \"${host}\" 不是域名或 IP 地址（可以带 :端口）。"
      "只写小说网站的域名，不要写 https://、路径、斜杠或空格。\n"
      " SITE_HOST \"${host}\" is not a host name with an optional port. "
      "Give the novel site's host alone: no https://, no path, no slash, no blanks.\n"
      " 例如 / For example:\n"
      "   -DSITE_HOST=www.example.cn\n"
      "   -DSITE_HOST=127.0.0.1:8443")
  endif()
endfunction()

# The name of the release packages for a site: quenlow-<host>, the host in
# lower case with every run of characters a Debian package name cannot hold
# (":" before a port, IPv6 brackets) as one "-". Two sites' packages never
# share a name, and the package says which site its program serves.
function(quenlow_site_package host out)
  string(TOLOWER "${host}" name)
  string(REGEX REPLACE "[^a-z0-9.+-]+" "-" name "${name}")
  string(REGEX REPLACE "^[.+-]+|[.+-]+$" "" name "${name}")
  set(${out} "quenlow-${name}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quenlow_check_site_host("${SITE_HOST}")
endif()
