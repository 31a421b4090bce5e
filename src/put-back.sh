#!/bin/sh
# shellcheck disable=SC2317 # walk calls its actions by name
# put-back.sh: puts back the originals of the .d88 images of each folder
# given (and of the folders within it), and of each image given, from their
# backups, <image>.bak.
#   put-back.sh FOLDER-OR-IMAGE...
# An image is put back only where it is exactly what widening its backup
# gives, byte for byte: it then holds nothing its backup does not, and
# putting it back loses nothing. Any other image (changed since it was
# widened, or not widened from that backup) is left as it is, and named with
# why. That is found out with imgwiden (the one beside this script, or else
# the one on PATH), which widens a copy of the backup in a folder of this
# run's own (mktemp -d); the sizes are compared first, then the bytes (cmp).
# The backups are kept. A backup is found in any case (DISK.D88.BAK, as a
# FAT or exFAT stick copied elsewhere may have it). Each image is named, with
# its path in the folder given, and the run ends with a line of totals.
# Hidden files (a Mac's ._DISK.D88 on a stick) are not images.
# Exit status: 0 when each image was put back, or left as it is for one of
# the reasons a run gives (the same as its backup already, changed, no
# backup); 1 when an image could not be compared or written, or a folder or
# image given was not found or held no image, or was not a .d88 image; 2
# when nothing was tried: no argument, no imgwiden, no folder to compare in.

# The script's own words: Japanese where the locale is Japanese, as the
# first of LC_ALL, LC_MESSAGES and LANG that is set says.
language=${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}
case $language in
  ja*)
    usage='使い方: put-back.sh フォルダーまたはイメージ...
指定したフォルダーとそのサブフォルダーにある .d88 イメージと、指定したイメージを、バックアップから元に戻します。'
    no_tool='imgwiden が見つかりません（このスクリプトと同じフォルダーにも、PATH 上にもありません）。パッケージに入っていたとおり、imgwiden とこのスクリプトを同じフォルダーに置いてください。'
    no_work='比較に使う一時フォルダーを作成できなかったため、何も元に戻していません。'
    not_found=' が見つかりません。'
    no_image=' には .d88 イメージがありません。'
    not_an_image='  .d88 イメージではないため、そのままにしました。'
    no_backup='  バックアップがないため、そのままにしました。'
    same='  すでにバックアップと同じです。'
    put_back='  バックアップから元に戻しました。バックアップは残してあります。'
    left='  そのままにしました。拡張後に変更されているか、このバックアップから拡張したイメージではないためです。'
    not_compared='  バックアップを拡張したものと比較できなかったため、そのままにしました。'
    not_written='  書き込みに失敗しました。バックアップは残してあります。'
    totals='元に戻した: %d 件、そのままにした: %d 件、バックアップと同じだった: %d 件、バックアップがなかった: %d 件、失敗した: %d 件\n'
    ;;
  *)
    usage='Usage: put-back.sh FOLDER-OR-IMAGE...
Puts back the originals of the .d88 images of each folder (and of the folders within it), and of each image given, from their backups.'
    no_tool='imgwiden is neither beside this script nor on PATH. Keep the two together, as the package has them.'
    no_work='No folder could be made to compare in: nothing was put back.'
    not_found=': not found.'
    no_image=': holds no .d88 image.'
    not_an_image='  Not a .d88 image: left as it is.'
    no_backup='  No backup beside it: left as it is.'
    same='  The same as its backup already.'
    put_back='  Put back from its backup, which is kept.'
    left='  Left as it is: changed since it was widened, or not widened from its backup.'
    not_compared='  Left as it is: it could not be compared with its backup widened.'
    not_written='  Could not be written. Its backup is kept.'
    totals='Put back: %d, left as they are: %d, already the same as their backups: %d, without a backup: %d, failed: %d.\n'
    ;;
esac
say() { printf '%s\n' "$1"; }
# A name, then words of ours after it, as one line.
say_of() { printf '%s%s\n' "$1" "$2"; }

if [ $# -eq 0 ]; then
  say "$usage"
  exit 2
fi

# imgwiden beside this script first, as the package has them, then on PATH.
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd) || here=
if [ -n "$here" ] && [ -f "$here/imgwiden" ] && [ -x "$here/imgwiden" ]; then
  tool=$here/imgwiden
elif tool=$(command -v imgwiden 2>/dev/null) && [ -n "$tool" ]; then
  :
else
  say "$no_tool"
  exit 2
fi

# A folder of this run's own, which no other program has a name for; gone
# when the run ends, however it ends.
if ! work=$(mktemp -d 2>/dev/null) || [ ! -d "$work" ]; then
  say "$no_work"
  exit 2
fi
trap 'rm -rf -- "$work"' EXIT
trap 'exit 130' HUP INT TERM

# The size of a file in bytes, or nothing where it cannot be read.
size_of() {
  size=$(wc -c <"$1" 2>/dev/null) || size=
  size=${size##* }
}

# The backup of image $1: <image>.bak, or else the one name of it in another
# case (a quoted name in a pattern is matched as it is).
backup_of() {
  backup=$1.bak
  [ -f "$backup" ] && return 0
  for spelled in "$1".[bB][aA][kK]; do
    if [ -f "$spelled" ]; then backup=$spelled; return 0; fi
  done
  return 1
}

# Whether two files hold the same bytes: 0 the same, 1 not, 2 not known.
same_bytes() {
  cmp -s -- "$1" "$2"
  case $? in 0) return 0 ;; 1) return 1 ;; *) return 2 ;; esac
}

# Calls $1 with each image of folder $2, and the name it is shown by ($3
# is the folder's path in the folder given): the folder's own images first,
# then those of each folder within it. A link to a folder is not followed:
# it may lead back up.
walk() {
  for entry in "$2"/*; do
    case ${entry##*/} in
      *.[dD]88) if [ -f "$entry" ]; then "$1" "$entry" "$3${entry##*/}"; found=yes; fi ;;
    esac
  done
  for entry in "$2"/*; do
    if [ -d "$entry" ] && [ ! -L "$entry" ]; then walk "$1" "$entry" "$3${entry##*/}/"; fi
  done
}

back=0 kept=0 same_already=0 alone=0 failed=0 missing=
# What becomes of image $1: the words for it, and its count.
put_back_one() {
  case $1 in
    *.[dD]88) ;;
    *) say "$not_an_image"; missing=yes; return ;;
  esac
  if ! backup_of "$1"; then
    say "$no_backup"
    alone=$((alone + 1))
    return
  fi
  size_of "$1"
  image_size=$size
  size_of "$backup"
  backup_size=$size
  if [ -z "$image_size" ] || [ -z "$backup_size" ]; then
    say "$not_compared"
    failed=$((failed + 1))
    return
  fi
  # The same size first: no comparison alone calls two files the same.
  if [ "$image_size" = "$backup_size" ]; then
    same_bytes "$backup" "$1"
    case $? in
      0) say "$same"; same_already=$((same_already + 1)); return ;;
      2) say "$not_compared"; failed=$((failed + 1)); return ;;
    esac
  fi
  # Only a 179120-byte image can be a 153008-byte backup widened.
  if [ "$backup_size" != 153008 ] || [ "$image_size" != 179120 ]; then
    say "$left"
    kept=$((kept + 1))
    return
  fi
  rm -f -- "$work/copy.d88" "$work/copy.d88.bak"
  if ! cp -- "$backup" "$work/copy.d88" 2>/dev/null || ! "$tool" "$work/copy.d88" >/dev/null 2>&1; then
    say "$not_compared"
    failed=$((failed + 1))
    return
  fi
  size_of "$work/copy.d88"
  if [ "$size" != 179120 ]; then
    say "$not_compared"
    failed=$((failed + 1))
    return
  fi
  same_bytes "$work/copy.d88" "$1"
  case $? in
    0) ;;
    1) say "$left"; kept=$((kept + 1)); return ;;
    *) say "$not_compared"; failed=$((failed + 1)); return ;;
  esac
  if cp -- "$backup" "$1" 2>/dev/null; then
    say "$put_back"
    back=$((back + 1))
  else
    say "$not_written"
    failed=$((failed + 1))
  fi
}
put_back() {
  say "$2"
  put_back_one "$1"
  say ""
}

for given in "$@"; do
  if [ -d "$given" ]; then
    found=
    walk put_back "${given%/}" ""
    if [ -z "$found" ]; then say_of "$given" "$no_image"; missing=yes; fi
  elif [ -f "$given" ]; then
    put_back "$given" "$given"
  else
    say_of "$given" "$not_found"
    missing=yes
  fi
done
# shellcheck disable=SC2059 # the totals' format is the script's own
printf "$totals" "$back" "$kept" "$same_already" "$alone" "$failed"
if [ "$failed" -ne 0 ] || [ -n "$missing" ]; then exit 1; fi
exit 0
