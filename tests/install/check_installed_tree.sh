#!/usr/bin/env bash
# Installs the build into a temporary root, as the Debian package lays it out,
# and checks what desktops and software centres read there: the desktop entry,
# the AppStream metadata, the icons named by the application id, the manual page.
# Usage: check_installed_tree.sh BUILD_DIR APP_ID VERSION
set -uo pipefail
build=$1 id=$2 version=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR=$root "${CMAKE:-cmake}" --install "$build" --prefix /usr >"$root.log" 2>&1 || { cat "$root.log"; rm -f "$root.log"; exit 1; }
rm -f "$root.log"
share=$root/usr/share
desktop=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml
for f in "$desktop" "$metainfo" "$root/usr/bin/sonnavet" "$share/man/man1/sonnavet.1.gz" \
         "$share/sonnavet/Help/index.html"; do
  [ -f "$f" ] || fail "not installed: ${f#"$root"}"
done

# Errors, warnings and hints all count: the validators print nothing for a clean file.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
[ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate-tree --no-net --strict --explain "$root/usr" 2>&1) || fail "appstreamcli validate-tree: $out"

# The entry's icon is the application id, in every size the program ships.
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ "$icon" = "$id" ] || fail "the desktop entry's icon is '$icon', not the application id $id"
for f in 48x48/apps/$id.png 256x256/apps/$id.png scalable/apps/$id.svg; do
  [ -f "$share/icons/hicolor/$f" ] || fail "no icon icons/hicolor/$f"
done
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
  || fail "the metainfo does not launch $id.desktop"

# A new version needs its release entry (the first is the newest).
newest=$(grep -oE '<release [^>]*version="[^"]+"' "$metainfo" | head -n 1 | sed -E 's/.*version="([^"]+)"/\1/')
[ "$newest" = "$version" ] || fail "the newest release in the metainfo is '$newest', the project's version is $version"

[ "$failures" = 0 ] && echo "installed tree: all checks passed"
exit $(( failures > 0 ))
