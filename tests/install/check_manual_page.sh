#!/usr/bin/env bash
# The manual page renders without a single warning, under groff as man(1)
# uses it and under mandoc's stricter lint.
# Usage: check_manual_page.sh MANUAL_PAGE
set -uo pipefail
page=$1
failures=0
out=$(groff -b -ww -z -man -Tutf8 "$page" 2>&1) || failures=1
[ -z "$out" ] || { echo "groff: $out" >&2; failures=1; }
out=$(mandoc -Tlint "$page" 2>&1) || failures=1
[ -z "$out" ] || { echo "mandoc: $out" >&2; failures=1; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS"; do
  grep -qx "\.SH \"\?$section\"\?" "$page" || { echo "no section $section" >&2; failures=1; }
done
[ "$failures" = 0 ] && echo "manual page: clean"
exit "$failures"
