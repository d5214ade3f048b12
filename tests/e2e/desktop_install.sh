#!/usr/bin/env bash
# `make install` with a prefix of its own lays out the program, its menu
# entry, its icon and its AppStream metadata where desktops look for them,
# and the programs that check such files accept them.
#
#   desktop_install.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1 build_dir=$2

for tool in make desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (run scripts/install-deps)" >&2; exit 1; }
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

make -s -C "$source_dir" install BUILD="$build_dir" PREFIX="$prefix" >"$prefix.log" 2>&1 ||
  fail "make install failed: $(cat "$prefix.log")"
rm -f "$prefix.log"

id=org.signalmonitor.SignalMonitor
program="$prefix/bin/signal-monitor"
entry="$prefix/share/applications/$id.desktop"
icon="$prefix/share/icons/hicolor/scalable/apps/$id.svg"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
for file in "$program" "$entry" "$icon" "$metainfo"; do
  [ -s "$file" ] || fail "${file#"$prefix"/} was not installed"
done
[ -x "$program" ] || fail "the installed program is not executable"
"$program" --version >/dev/null 2>&1 || fail "the installed program does not run"

desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
grep -qx "Exec=signal-monitor" "$entry" || fail "the entry does not start the installed program"
grep -qx "Icon=$id" "$entry" || fail "the entry does not name the installed icon"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "appstreamcli refuses the metadata"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metadata does not name the entry"
file "$icon" | grep -q "SVG" || fail "the icon is no SVG picture: $(file "$icon")"
echo "ok: program, entry, icon and metadata installed under a prefix and accepted"
