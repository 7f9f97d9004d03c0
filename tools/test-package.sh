#!/usr/bin/env bash
# Tests the packages as a user meets them. The Debian package: built by
# tools/package.sh, installed with apt-get (so its declared dependencies are
# resolved), then the installed programs: --version, a key, a scan against
# a database in the user's data folder, the man page, the bash completion,
# the window mapped under Xvfb; then removed, leaving nothing in /usr. The
# Windows zip (tools/package-windows.sh): unpacked into a folder whose name
# holds a space and Chinese, its varniskii-cli.exe run there under Wine.
# Needs root (or sudo) for apt-get, and the real PE files of
# tools/fetch-known-files.sh in $VARNISKII_KNOWN_FILES. With --no-build it
# tests the .deb already in dist/ instead of building it again.
set -euo pipefail
cd "$(dirname "$0")/.."
known=${VARNISKII_KNOWN_FILES:?set VARNISKII_KNOWN_FILES (tools/fetch-known-files.sh)}
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
version=$(sed -n 's/^project(VarniskII VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=dist/varniskii_${version}_$(dpkg --print-architecture).deb

fail() { echo "test-package: $*" >&2; exit 1; }
expect() {  # expect WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

# A real PE file with its independently recorded key.
sample=$known/debian/usr/share/nsis/Stubs/zlib-x86-unicode
key=$(awk -F'\t' '$2 == "usr/share/nsis/Stubs/zlib-x86-unicode" {print $4}' \
  tests/data/known-keys.tsv)
[ -f "$sample" ] && [ -n "$key" ] || fail "no sample PE file in $known"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ "${1:-}" = "--no-build" ] || ./tools/package.sh
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
  -o DPkg::Lock::Timeout=600 "./$deb"
files=$(dpkg -L varniskii)

# As a fresh user: an empty home, no XDG variables.
export HOME=$work/home
mkdir -p "$HOME"
unset XDG_DATA_HOME
data=$HOME/.local/share/varniskii

expect "--version" "varniskii-cli $version" "$(varniskii-cli --version)"
expect "key" "$key" "$(varniskii-cli key "$sample")"
mkdir -p "$work/tree"
cp "$sample" "$work/tree/stub.exe"
varniskii-cli sign "$work/tree" --name Stub 2>"$work/sign.err"
grep -qF "written to $data/newgraysoft.txt" "$work/sign.err" ||
  fail "sign did not say where it wrote: $(cat "$work/sign.err")"
expect "newgraysoft.txt" "Stub|$key" "$(tr -d '\r' <"$data/newgraysoft.txt")"
[ ! -e /usr/bin/newgraysoft.txt ] || fail "sign wrote into /usr/bin"
printf 'Known grayware|%s\r\n' "$key" >"$data/graysoft.txt"
status=0
found=$(varniskii-cli scan "$work/tree" -q) || status=$?
expect "scan status" 1 "$status"
expect "scan" "$work/tree/stub.exe: Known grayware FOUND" "$found"

expect "man -w" /usr/share/man/man1/varniskii-cli.1.gz "$(man -w varniskii-cli)"
expect "man -w" /usr/share/man/man1/varniskii.1.gz "$(man -w varniskii)"
man varniskii-cli 2>/dev/null | grep -q 'XDG_DATA_HOME' || fail "man varniskii-cli does not render"

# Completion as an interactive bash loads it: on demand, by command name.
completion=$(bash -c '
  source /usr/share/bash-completion/bash_completion
  _completion_loader varniskii-cli
  complete -p varniskii-cli
  complete_words() {
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    COMPREPLY=(); _varniskii_cli varniskii-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
    echo "${COMPREPLY[*]}"
  }
  complete_words varniskii-cli scan --arch
  complete_words varniskii-cli scan --io ""
  complete_words varniskii-cli s')
expect "completion" "complete -F _varniskii_cli varniskii-cli
--archives --archive-depth --archive-max-bytes --archive-max-members --archive-max-ratio
uring sync auto
sign scan" "$completion"

# The window, as the menu starts it, maps under Xvfb with its caption.
grep -q '^Exec=varniskii$' /usr/share/applications/varniskii.desktop ||
  fail "the desktop entry does not start varniskii"
[ -f /usr/share/icons/hicolor/48x48/apps/varniskii.png ] || fail "no 48x48 icon"
# Its own platform, not the offscreen one tools/test.sh sets for the tests.
xvfb-run -a bash -c '
  env -u QT_QPA_PLATFORM varniskii & pid=$!
  timeout 60 xdotool search --sync --onlyvisible --name "^VarniskII 1\.0$" >/dev/null
  status=$?
  kill $pid; wait $pid 2>/dev/null
  exit $status' || fail "the installed window did not map"

"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q \
  -o DPkg::Lock::Timeout=600 varniskii
! dpkg -s varniskii >/dev/null 2>&1 || fail "varniskii still installed"
while read -r path; do
  case $path in
    /usr/share/doc/varniskii* | /usr/share/*/varniskii* | /usr/bin/varniskii* | \
      /usr/share/icons/hicolor/*/apps/varniskii.png | \
      /usr/share/bash-completion/completions/varniskii-cli | \
      /usr/share/zsh/vendor-completions/_varniskii-cli | /usr/share/metainfo/*)
      [ ! -e "$path" ] || fail "$path left after removal" ;;
  esac
done <<<"$files"
left=$(find /usr -name '*varniskii*' -print)
[ -z "$left" ] || fail "left in /usr after removal: $left"
echo "test-package: the Debian package installs, works and leaves nothing behind"

# The Windows zip under Wine, unpacked into a folder with a space and
# Chinese characters; the database sits beside the program there.
./tools/package-windows.sh
export LC_ALL=zh_CN.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
folder="$work/Varniskii 测试"
mkdir -p "$folder"
(cd "$folder" && bsdtar -xf "$OLDPWD/dist/varniskii-$version-win64.zip")
program="$folder/varniskii-$version-win64"
cd "$program"
[ -f varniskii.exe ] && [ -f README.txt ] || fail "the zip lacks varniskii.exe or README.txt"
mkdir -p 树
cp "$sample" "树/stub 1.exe"
expect "wine key" "$key" "$(wine varniskii-cli.exe key "树/stub 1.exe" | tr -d '\r')"
printf 'Known grayware|%s\r\n' "$key" >graysoft.txt
status=0
found=$(wine varniskii-cli.exe scan 树 -q | tr -d '\r') || status=$?
expect "wine scan status" 1 "$status"
expect "wine scan" '树\stub 1.exe: Known grayware FOUND' "$found"
status=0
wine varniskii-cli.exe sign 树 -q || status=$?
expect "wine sign status" 0 "$status"
grep -q "|$key" newgraysoft.txt || fail "wine sign wrote no newgraysoft.txt beside the program"
echo "test-package: the Windows zip runs from a folder named '$(basename "$folder")'"
