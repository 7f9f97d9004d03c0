#!/bin/sh
# The Windows build under Wine, on trees only POSIX can make:
# - symbolic links, which Wine shows as reparse points: a link to a
#   directory below the chosen folder is not followed (as on Linux and
#   Windows), the chosen folder may itself be one, and a link to a file is
#   keyed as the file;
# - names Wine lists but no Win32 path can name ("\", "?", "*"): each is
#   named as unreadable and the run ends with status 2, not passed over.
# Usage: win32_wine_tree_test.sh path/to/varniskii-cli.exe
set -eu
cli=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/target" "$tmp/tree"
cp "$cli" "$tmp/target/in.exe"
ln -s ../target "$tmp/tree/dirlink"
ln -s ../target/in.exe "$tmp/tree/filelink.exe"

fail() { echo "FAIL: $*" >&2; exit 1; }
# The signature lines of a folder, without CRs; the run's status.
run() {
  st=0
  wine "$cli" sign "$1" -o - -q >"$tmp/out" 2>"$tmp/err" || st=$?
  tr -d '\r' <"$tmp/out"
  return "$st"
}

# filelink.exe is keyed; nothing is reached through dirlink.
out=$(run "Z:$tmp/tree")
[ "$(printf '%s\n' "$out" | grep -c '|')" = 1 ] || fail "tree: $out"
printf '%s\n' "$out" | grep -q 'filelink\.exe|' || fail "no file link: $out"
# The chosen folder as a link is followed.
out=$(run "Z:$tmp/tree/dirlink")
printf '%s\n' "$out" | grep -q 'in\.exe|' || fail "folder link: $out"
# The same key whichever name reached the file.
key1=$(run "Z:$tmp/target" | sed 's/.*|//')
key2=$(run "Z:$tmp/tree" | sed 's/.*|//')
[ -n "$key1" ] && [ "$key1" = "$key2" ] || fail "keys differ: $key1 $key2"
# Names that no Win32 path can hold.
mkdir "$tmp/names"
for name in 'back\slash.exe' 'q?.exe' 'star*.exe' 'fine.exe'; do
  cp "$cli" "$tmp/names/$name"
done
status=0
out=$(run "Z:$tmp/names") || status=$?
[ "$status" = 2 ] || fail "names: status $status"
[ "$(printf '%s\n' "$out" | grep -c '|')" = 1 ] || fail "names: $out"
for name in 'back\slash.exe' 'q?.exe' 'star*.exe'; do
  grep -qF "cannot read file Z:$tmp/names\\$name" "$tmp/err" ||
    fail "$name not named: $(cat "$tmp/err")"
done
echo "ok"
