#!/usr/bin/env bash
# What .ci/install installs on a plain Debian 12 holds every program the
# builds and the tests call. .ci/debian-packages is resolved with apt against
# an empty system, as the forge's container has none of them; each program
# below must come from a package among those apt would install, or from
# one that every Debian system has. A machine
# that has a program from elsewhere (a Node.js with npm built in) passes the
# tests all the same, and would hide a package missing from the list; so the
# table says which Debian package gives each program, and where this machine
# has the program from a package of Debian's own, that package must be
# installed too. Each need tests/run-all names must be in the table, and
# each package of the list must give something the table names.
# Needs apt's package lists (apt-get update, as .ci/install runs it).
set -euo pipefail
source=$(realpath "$(dirname "$0")/..")

# program or file            the Debian 12 package that gives it
table="
node                         nodejs
npm                          npm
cmake                        cmake
ctest                        cmake
cpack                        cmake
g++                          g++
git                          git
make                         make
readelf                      binutils
strace                       strace
unshare                      util-linux
man                          man-db
groff                        groff-base
locale-gen                   locales
locale                       libc-bin
/usr/include/gtest/gtest.h   libgtest-dev
x86_64-w64-mingw32-g++       g++-mingw-w64-x86-64
x86_64-w64-mingw32-objdump   binutils-mingw-w64-x86-64
x86_64-w64-mingw32-windres   binutils-mingw-w64-x86-64
i686-w64-mingw32-g++         g++-mingw-w64-i686
i686-w64-mingw32-objdump     binutils-mingw-w64-i686
i686-w64-mingw32-windres     binutils-mingw-w64-i686
clang-cl-14                  clang-tools-14
wine                         wine
wineserver                   wine
/usr/lib/wine/wine64         wine64
/usr/lib/wine/wine           wine32
/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll libwine
aarch64-linux-gnu-g++        g++-aarch64-linux-gnu
qemu-aarch64-static          qemu-user-static
arm-linux-gnueabi-g++        g++-arm-linux-gnueabi
qemu-arm-static              qemu-user-static
emcc                         emscripten
chromium                     chromium
firefox-esr                  firefox-esr
WebKitWebDriver              webkit2gtk-driver
xvfb-run                     xvfb
xauth                        xauth
xdotool                      xdotool
xwd                          x11-apps
unzip                        unzip
/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc fonts-noto-cjk
mount                        mount
losetup                      mount
fusermount3                  fuse3
fusefat                      fusefat
mkfs.fat                     dosfstools
mount.exfat-fuse             exfat-fuse
mkfs.exfat                   exfatprogs
ntfs-3g                      ntfs-3g
mkntfs                       ntfs-3g
openssl                      openssl
osslsigncode                 osslsigncode
"

fail() {
  echo "$1" >&2
  failed=1
}
failed=0

if ! command -v apt-get >/dev/null || ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
  [ "${CI:-}" != true ] || { echo "CI cannot skip: resolving the package list needs apt and its lists" >&2; exit 1; }
  echo "skipped: resolving the package list needs apt and its package lists (apt-get update)"
  exit 0
fi

# Every package apt would install on a system that has none.
empty=$(mktemp)
trap 'rm -f "$empty"' EXIT
# shellcheck disable=SC2046
resolved=$(apt-get --simulate -o Dir::State::Status="$empty" -o Debug::NoLocking=1 install \
  $(cat "$source/.ci/debian-packages") 2>&1) || { echo "$resolved" >&2; exit 1; }
installed=$(sed -n 's/^Inst \([^ :]*\).*/\1/p' <<<"$resolved" | sort -u)
# What every Debian system has, the container too (debootstrap's minbase).
has() {
  grep -qxF "$1" <<<"$installed" ||
    apt-cache show --no-all-versions "$1" 2>/dev/null | grep -x 'Priority: required' >/dev/null
}

# Where this machine has each program: its path, where that leads, and the
# other half of a merged /usr.
declare -A paths=()
while read -r need package; do
  [ -n "$need" ] || continue
  has "$package" || fail "$need: its package $package is not among what .ci/debian-packages installs"
  if [ "${need#/}" != "$need" ]; then path=$need; else path=$(command -v "$need" || true); fi
  [ -e "$path" ] || continue
  for candidate in "$path" "$(readlink -f "$path")"; do
    paths[$need]+="$candidate ${candidate#/usr} /usr$candidate "
  done
done <<<"$table"

# The packages that own those paths here, and which of them this machine has
# from Debian's archive rather than from elsewhere under Debian's name.
# shellcheck disable=SC2086
owners=$(dpkg-query -S ${paths[*]} 2>/dev/null | sed -n 's/^\([^:,]*\)[^:]*: \(.*\)$/\2 \1/p' || true)
# shellcheck disable=SC2046
from_debian=$(apt-cache madison $(awk '{ print $2 }' <<<"$owners" | sort -u) 2>/dev/null |
  awk -F' [|] ' '{ gsub(/ /, "", $1); print $1 " " $2 }' | sort -u)
for need in "${!paths[@]}"; do
  owner=""
  for candidate in ${paths[$need]}; do
    owner=$(awk -v path="$candidate" '$1 == path { print $2; exit }' <<<"$owners")
    [ -z "$owner" ] || break
  done
  [ -n "$owner" ] || continue
  version=$(dpkg-query -W -f='${Version}' "$owner")
  grep -qxF "$owner $version" <<<"$from_debian" || continue
  has "$owner" || fail "$need: this machine has it from $owner, which .ci/debian-packages does not install"
done

# Each package the list installs gives something in the table: one that
# gives nothing the tests call only makes the run longer.
for package in $(cat "$source/.ci/debian-packages"); do
  awk -v package="${package%%:*}" '$NF == package { found = 1 } END { exit !found }' <<<"$table" ||
    fail "$package, in .ci/debian-packages, gives nothing the table names"
done

# What tests/run-all looks for before it runs a leg.
for need in $(sed -n 's/^  "[a-z0-9]* *| \([^|]*\)|.*/\1/p' "$source/tests/run-all"); do
  case "$need" in locale:* | */*) continue ;; esac
  grep -q "^$need " <<<"$table" || fail "tests/run-all needs $need, which this test does not place in a package"
done

# What .ci/release tells a machine that lacks a tool to install: the package
# the table gives that tool.
for need in $(awk '/^needs(\+)?=\(/ { on = 1 } on { print } on && /\)/ { on = 0 }' "$source/.ci/release" |
              grep -oE '[A-Za-z0-9_+.-]+:[A-Za-z0-9_+.-]+'); do
  expected=$(awk -v need="${need%%:*}" '$1 == need { print $2 }' <<<"$table")
  [ "$expected" = "${need#*:}" ] ||
    fail ".ci/release names ${need#*:} for ${need%%:*}, where the table has ${expected:-no package}"
done

[ "$failed" = 0 ] && echo "every program the builds and the tests call is installed by .ci/debian-packages"
exit "$failed"
