#!/usr/bin/env bash
# Has lintian check a Debian copyright file in the machine-readable format.
# Lintian checks the format only in a source package, so the file goes into a
# throwaway one; what lintian says about it (and nothing else) is printed.
#
#   packaging/lint_copyright.sh COPYRIGHT
#
# Fails when lintian finds an error or a warning in the file.
set -euo pipefail
copyright="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
src="$work/quenlow-0"
mkdir -p "$src/debian/source"
cp "$copyright" "$src/debian/copyright"
echo "3.0 (native)" >"$src/debian/source/format"
cat >"$src/debian/control" <<'END'
Source: quenlow
Maintainer: Quenlow developers <quenlow@users.noreply.invalid>
Section: net
Priority: optional

Package: quenlow
Architecture: any
Description: copyright check
 Only its copyright file is looked at.
END
cat >"$src/debian/changelog" <<'END'
quenlow (0) unstable; urgency=medium

  * Copyright check.

 -- Quenlow developers <quenlow@users.noreply.invalid>  Thu, 01 Jan 2026 00:00:00 +0000
END
printf '#!/usr/bin/make -f\nbuild build-arch build-indep binary binary-arch binary-indep clean:\n' \
  >"$src/debian/rules"
chmod +x "$src/debian/rules"
(cd "$work" && dpkg-source -q -b quenlow-0 >/dev/null 2>&1)
tags="$(lintian --pedantic --display-info --display-experimental "$work/quenlow_0.dsc" 2>&1 |
        grep -E '^[EWIPX]: ' | grep -E 'copyright|dep5|licen[cs]e' || true)"
[ -z "$tags" ] || echo "$tags"
! grep -q '^[EW]: ' <<<"$tags"
