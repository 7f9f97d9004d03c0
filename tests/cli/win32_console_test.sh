#!/bin/sh
# The Windows command line on a console and redirected, under Wine. Wine
# gives a program run on a terminal a console (GetConsoleMode succeeds), so
# script(1) stands in for a console window:
# - every text reaches the console whole: no character shows as U+FFFD,
#   on standard output or error;
# - a database's GBK names show as their text, 小说 too (its GBK bytes are
#   also UTF-8) when another line makes the file GBK;
# - sign -o - shows its paths as text on a console, and writes the bytes
#   -o FILE would hold (the path in GBK) where it is redirected.
# Usage: win32_console_test.sh path/to/varniskii-cli.exe
set -eu
cli=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$tmp/tree" "$tmp/tree/测试"
cp "$cli" "$tmp/tree/测试/in.exe"
key=$(wine "$cli" key "Z:$tmp/tree/测试/in.exe" | tr -d '\r')
[ -n "$key" ] && [ "$key" != 0 ] || fail "no key: $key"
# 小说 (D0 A1 CB B5) names the file; 灰色 (BB D2 C9 AB) makes the file GBK.
printf '\320\241\313\265|%s\r\n\273\322\311\253|1234\r\n' "$key" >"$tmp/db.txt"

# What a console shows: the run on a terminal, with the blanks Wine draws
# as cursor moves put back, and its other cursor and title sequences and
# carriage returns taken out.
on_console() {
  script -q -e -c "stty cols 250; $1" /dev/null </dev/null >"$tmp/raw" 2>&1 ||
    true
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g;
            s/\e\][^\a]*\a//g; s/\r//g' "$tmp/raw"
}
replacement=$(printf '\357\277\275')

shown=$(on_console "wine '$cli' scan 'Z:$tmp/tree' -q -d 'Z:$tmp/db.txt'")
case $shown in
  *"$replacement"*) fail "scan: U+FFFD on the console: $shown" ;;
esac
printf '%s\n' "$shown" | grep -qF '测试\in.exe: 小说 FOUND' ||
  fail "scan: $shown"

shown=$(on_console "wine '$cli' sign 'Z:$tmp/tree' -q -o -")
printf '%s\n' "$shown" | grep -qF "测试\\in.exe|$key" || fail "sign: $shown"

shown=$(on_console "wine '$cli' key 'Z:$tmp/tree/测试/none.exe'")
case $shown in
  *"$replacement"*) fail "key: U+FFFD on the console: $shown" ;;
esac
printf '%s\n' "$shown" | grep -qF "测试/none.exe" || fail "key: $shown"

# Redirected: UTF-8 text, and the signature file's own bytes.
wine "$cli" scan "Z:$tmp/tree" -q -d "Z:$tmp/db.txt" >"$tmp/out" || true
grep -qF '测试\in.exe: 小说 FOUND' "$tmp/out" || fail "scan > file: $(cat "$tmp/out")"
wine "$cli" sign "Z:$tmp/tree" -q -o - >"$tmp/out"
wine "$cli" sign "Z:$tmp/tree" -q -o "Z:$tmp/signed.txt"
cmp -s "$tmp/out" "$tmp/signed.txt" || fail "sign -o - > file differs from -o FILE"
LC_ALL=C grep -qF "$(printf '\262\342\312\324\\in.exe|')" "$tmp/out" ||
  fail "sign > file: path not in GBK: $(od -c "$tmp/out" | head)"
echo "ok"
