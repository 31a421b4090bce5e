#!/bin/sh
# shellcheck disable=SC2317 # walk calls its actions by name
# widen.sh: widens the .d88 images of each folder given (and of the folders
# within it), and each image given, with imgwiden: the one beside this
# script, or else the one on PATH.
#   widen.sh FOLDER-OR-IMAGE...
# It names each image, with its path in the folder given, before the
# program's message, and ends with a line of totals. Widening writes
# <image>.bak, which replaces an older backup of that name: before anything
# is widened, each older backup the run will replace is listed, by its name
# as it stands in its folder (on a FAT or exFAT stick, DISK.D88.BAK is the
# same file as DISK.D88.bak), and in a terminal the script waits for Enter.
# Captured, or with no terminal to read from, it lists them and goes on.
# Hidden files (a Mac's ._DISK.D88 on a stick) are not images.
# Exit status: 0 when every image was widened or was widened already;
# 1 when an image was not widened (not 153008 bytes, not a .d88 image, not
# readable or writable) or a folder or image given was not found or held no
# image; 2 when nothing was tried: no argument, no imgwiden, or stopped at
# the question.
# The program writes its messages straight to the user's output (text on a
# terminal, Shift-JIS when captured, as it always does); what became of an
# image is told by its size and the program's status, never by reading them.

# The script's own words: Japanese where the locale is Japanese, as the
# first of LC_ALL, LC_MESSAGES and LANG that is set says.
language=${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}
case $language in
  ja*)
    usage='使い方: widen.sh フォルダーまたはイメージ...
指定したフォルダーとそのサブフォルダーにある .d88 イメージと、指定したイメージを拡張します。'
    no_tool='imgwiden が見つかりません（このスクリプトと同じフォルダーにも、PATH 上にもありません）。パッケージに入っていたとおり、imgwiden とこのスクリプトを同じフォルダーに置いてください。'
    older_backups='次の古いバックアップは、拡張すると新しいバックアップで置き換えられます。'
    stop_or_go_on='残す場合は、ここで Ctrl+C キーを押して中止し、これらのバックアップを別のフォルダーに移してから、もう一度実行してください。続ける場合は、Enter キーを押してください。'
    stopped='中止しました。何も拡張していません。'
    not_found=' が見つかりません。'
    no_image=' には .d88 イメージがありません。'
    not_an_image='  .d88 イメージではないため、そのままにしました。'
    totals='拡張した: %d 件、拡張済みだった: %d 件、拡張できなかった: %d 件\n'
    ;;
  *)
    usage='Usage: widen.sh FOLDER-OR-IMAGE...
Widens the .d88 images of each folder (and of the folders within it), and each image given.'
    no_tool='imgwiden is neither beside this script nor on PATH. Keep the two together, as the package has them.'
    older_backups='Widening replaces these older backups:'
    stop_or_go_on='To keep them, press Ctrl+C now, move them to another folder, and run this again. To go on, press Enter.'
    stopped='Stopped: nothing was widened.'
    not_found=': not found.'
    no_image=': holds no .d88 image.'
    not_an_image='  Not a .d88 image: left as it is.'
    totals='Widened: %d, already widened: %d, not widened: %d.\n'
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

# The size of a file in bytes, or nothing where it cannot be read.
size_of() {
  size=$(wc -c <"$1" 2>/dev/null) || size=
  size=${size##* }
}

# The older backup a run would replace for image $1: the name the program
# writes, <image>.bak, if anything stands there, as its folder spells it.
# A pattern of its name finds the spelling, since a case-insensitive file
# system lists only its own; the image's own name is quoted, so that it is
# matched as it is.
older_backup() {
  older=
  [ -e "$1.bak" ] || [ -L "$1.bak" ] || return 1
  older=$1.bak
  for spelled in "$1".[bB][aA][kK]; do
    if [ "$spelled" = "$1.bak" ]; then older=$spelled; return 0; fi
    [ -e "$spelled" ] && older=$spelled
  done
  return 0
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

# Calls $1 with each image of each argument; says which arguments hold none,
# where $2 is "say".
each_image() {
  action=$1
  speak=$2
  shift 2
  for given in "$@"; do
    if [ -d "$given" ]; then
      found=
      walk "$action" "${given%/}" ""
      if [ -z "$found" ] && [ "$speak" = say ]; then say_of "$given" "$no_image"; missing=yes; fi
    elif [ -f "$given" ]; then
      "$action" "$given" "$given"
    elif [ "$speak" = say ]; then
      say_of "$given" "$not_found"
      missing=yes
    fi
  done
}

# The older backups, listed before anything is widened: only those of
# images this run widens, 153008 bytes.
listed=
list_older() {
  case $1 in *.[dD]88) ;; *) return ;; esac
  size_of "$1"
  [ "$size" = 153008 ] || return
  older_backup "$1" || return
  if [ -z "$listed" ]; then say "$older_backups"; listed=yes; fi
  case $2 in */*) folder=${2%/*}/ ;; *) folder= ;; esac
  say "  $folder${older##*/}"
}
each_image list_older quiet "$@"
if [ -n "$listed" ]; then
  say "$stop_or_go_on"
  if [ -t 0 ] && [ -t 1 ]; then
    if ! read -r _; then
      say "$stopped"
      exit 2
    fi
  fi
  say ""
fi

widened=0 already=0 refused=0 missing=
widen() {
  say "$2"
  case $1 in
    *.[dD]88) ;;
    *) say "$not_an_image"; refused=$((refused + 1)); say ""; return ;;
  esac
  size_of "$1"
  before=$size
  "$tool" "$1"
  status=$?
  size_of "$1"
  if [ "$before" = 179120 ]; then
    already=$((already + 1))
  elif [ "$before" = 153008 ] && [ "$size" = 179120 ] && [ "$status" = 0 ]; then
    widened=$((widened + 1))
    # Captured, the program ends its last message without a line end.
    [ -t 1 ] || say ""
  else
    refused=$((refused + 1))
  fi
  say ""
}
each_image widen say "$@"
# shellcheck disable=SC2059 # the totals' format is the script's own
printf "$totals" "$widened" "$already" "$refused"
if [ "$refused" -ne 0 ] || [ -n "$missing" ]; then exit 1; fi
exit 0
