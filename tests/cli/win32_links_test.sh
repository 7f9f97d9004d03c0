#!/bin/sh
# The Windows build under Wine, on a tree holding POSIX symbolic links,
# which Wine shows as reparse points: a link to a directory below the
# chosen folder is not followed (as on Linux and Windows), the chosen
# folder may itself be one, and a link to a file is keyed as the file.
# Usage: win32_links_test.sh path/to/varniskii-cli.exe
set -eu
cli=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/target" "$tmp/tree"
cp "$cli" "$tmp/target/in.exe"
ln -s ../target "$tmp/tree/dirlink"
ln -s ../target/in.exe "$tmp/tree/filelink.exe"

fail() { echo "FAIL: $*" >&2; exit 1; }
run() { wine "$cli" sign "$1" -o - -q 2>"$tmp/err" | tr -d '\r'; }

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
echo "ok"
