/*
 * Holds the wording of both folder commands as two constant tables of one shape, English and
 * Japanese, so a caller that has picked a table reads the same field whatever the language. There
 * is no logic here: the braces are ordinary characters until the caller fills them in. The tables
 * change together, because a field added to Words needs its text at the same position in each.
 * Including the header matters beyond the type: its extern declarations give both constants
 * external linkage, where a const object at namespace scope would otherwise be visible only in its
 * own source file.
 */
#include "folder_words.h"

// Texts are matched to the fields of Words by position alone; the names in the comments bind
// nothing. As every field is a const char*, two swapped entries still compile. Neighbouring
// literals join into one text, so a lost comma after not_found would glue the unreadable text to
// it, move each later text up one field and leave press_a_key null. For the same reason a sentence
// split between literals needs its space before the closing quote. The why_ texts have no capital,
// full stop or newline because they land inside parentheses, as in backup_not_made; question and
// press_a_key have no newline, so the cursor stays behind them.
const Words kEnglish = {
    // widen_usage
    "Usage: imgwiden-folder [--replace-older-backups] FOLDER-OR-IMAGE...\n"
    "Widens each .d88 image of each folder given, and of the folders within it, and each image given,\n"
    "after copying it to its backup: the same name with .bak added. An image whose backup cannot be\n"
    "written is left as it is. Before anything is widened, it names each older backup with other bytes\n"
    "that a new backup would replace, and asks whether to go on.\n"
    "  --replace-older-backups  replace them without asking\n",
    // put_back_usage
    "Usage: imgwiden-put-back FOLDER-OR-IMAGE...\n"
    "Puts back the original of each .d88 image of each folder given, and of the folders within it, and\n"
    "of each image given, from its backup: only where the image is exactly its backup widened, or a\n"
    "widening of it cut short, so that nothing is lost. Every other image is left as it is, with why.\n"
    "The backups are kept.\n",
    // no_such_option
    "{name}: no such option.\n",
    // not_found
    "{name}: not found.\n",
    // unreadable
    "{name}: could not be read.\n",
    // no_image
    "{name}: holds no .d88 image.\n",
    // not_an_image
    "  Not a .d88 image: left as it is.\n",
    // image_unopened
    "  Left as it is: it could not be opened for reading and writing ({why}).\n",

    // older_backups
    "Widening replaces these older backups, which hold other bytes than their images:\n",
    // older_backup
    "  {backup}\n",
    // question
    "Replace them? To go on, type y and press Enter. To keep them, press Enter, move them to another "
    "folder, and run this again: ",
    // stopped
    "Stopped: nothing was changed.\n",
    // left_for_older
    "  Left as it is: widening would replace its older backup {backup}, which holds other bytes, and "
    "nobody could be asked.\n",
    // how_to_go_on
    "Nobody could be asked whether to replace the older backups named above, so their images were left "
    "as they are. To keep those backups, move them to another folder and run this again; to replace "
    "them, run this again with --replace-older-backups.\n",
    // backup_not_made
    "  Left as it is: its backup {backup} could not be written ({why}).\n",
    // already_widened
    "  Widened already: left as it is.\n",
    // wrong_size
    "  Left as it is: not 153008 bytes, so not an image this widens.\n",
    // cut_short
    "  Left as it is: its widening was cut short. imgwiden-put-back puts its original back from "
    "{backup}; then widen it again.\n",
    // widen_totals
    "Widened: {widened}, already widened: {already}, not widened: {left}.\n",

    // put_back
    "  Put back from {backup}, which is kept.\n",
    // same_as_backup
    "  The same as its backup {backup} already.\n",
    // edited
    "  Left as it is: it is not exactly {backup} widened. It changed since it was widened, or was "
    "widened from another backup.\n",
    // not_widened
    "  Left as it is: it is not widened, and not the same as {backup}.\n",
    // no_backup
    "  Left as it is: no backup beside it.\n",
    // backup_size
    "  Left as it is: its backup {backup} is not 153008 bytes.\n",
    // backup_unreadable
    "  Left as it is: its backup {backup} could not be read.\n",
    // not_written
    "  Not put back: it could not be written ({why}). Its backup is kept; run this again to finish.\n",
    // put_back_totals
    "Put back: {put_back}, already the same as their backups: {same}, left as they are: {left}.\n",

    // why_full
    "the medium is full",
    // why_denied
    "no permission to write it",
    // why_read_only
    "the medium is read-only",
    // why_in_the_way
    "a folder, or a file it may not write, stands at that name",
    // why_changed
    "what stood at that name changed since it was looked at",
    // why_failed
    "the medium failed",

    // press_a_key
    "Press any key to close this window.",
};

// Follows the field order of kEnglish, and each text carries the same placeholders as its English
// counterpart, spelled in ASCII, since a translated name in braces would no longer match. The
// answer y, the command names and --replace-older-backups also stay as they are typed. Split
// sentences join without a space here, as Japanese needs none. These are plain char literals, so
// the compiler must both read the source and encode the strings as UTF-8 for the bytes to come out
// as such. The size 153008 is typed by hand in wrong_size and backup_size of both tables; it
// equals kSourceImageSize, 688 + 35 * 4352, but does not follow it if that changes.
const Words kJapanese = {
    // widen_usage
    "使い方: imgwiden-folder [--replace-older-backups] フォルダーまたはイメージ...\n"
    "指定したフォルダーとそのサブフォルダーにある .d88 イメージと、指定したイメージを、それぞれ\n"
    "バックアップ（名前の末尾に .bak を付けたファイル）にコピーしてから拡張します。バックアップを\n"
    "書き込めないイメージは、そのままにします。拡張する前に、置き換わる古いバックアップのうち、\n"
    "イメージと内容が異なるものをすべて表示し、続けるかどうかを確認します。\n"
    "  --replace-older-backups  確認せずに置き換えます\n",
    // put_back_usage
    "使い方: imgwiden-put-back フォルダーまたはイメージ...\n"
    "指定したフォルダーとそのサブフォルダーにある .d88 イメージと、指定したイメージを、バックアップから\n"
    "元に戻します。元に戻すのは、イメージが、バックアップを拡張したものとバイト単位で同じ場合か、\n"
    "その拡張が中断されたものである場合だけなので、何も失われません。それ以外のイメージはそのままにし、\n"
    "理由を表示します。バックアップは残します。\n",
    // no_such_option
    "{name} というオプションはありません。\n",
    // not_found
    "{name} が見つかりません。\n",
    // unreadable
    "{name} を読み取れませんでした。\n",
    // no_image
    "{name} には .d88 イメージがありません。\n",
    // not_an_image
    "  .d88 イメージではないため、そのままにしました。\n",
    // image_unopened
    "  そのままにしました。読み書きのために開けませんでした（{why}）。\n",

    // older_backups
    "拡張すると、次の古いバックアップが置き換わります。いずれもイメージと内容が異なります。\n",
    // older_backup
    "  {backup}\n",
    // question
    "置き換えますか? 続ける場合は、y を入力して Enter キーを押してください。残す場合は、Enter キーだけを"
    "押して中止し、これらのバックアップを別のフォルダーに移してから、もう一度実行してください: ",
    // stopped
    "中止しました。何も変更していません。\n",
    // left_for_older
    "  そのままにしました。拡張すると、内容の異なる古いバックアップ {backup} が置き換わりますが、"
    "置き換えてよいかを確認できませんでした。\n",
    // how_to_go_on
    "上に表示した古いバックアップを置き換えてよいかを確認できなかったため、それらのイメージはそのままに"
    "しました。バックアップを残す場合は、別のフォルダーに移してから、もう一度実行してください。置き換える"
    "場合は、--replace-older-backups を付けて、もう一度実行してください。\n",
    // backup_not_made
    "  そのままにしました。バックアップ {backup} を書き込めませんでした（{why}）。\n",
    // already_widened
    "  拡張済みのため、そのままにしました。\n",
    // wrong_size
    "  大きさが 153008 バイトではないため、そのままにしました。拡張できるイメージではありません。\n",
    // cut_short
    "  そのままにしました。拡張が中断されています。imgwiden-put-back で {backup} から元に戻してから、"
    "もう一度拡張してください。\n",
    // widen_totals
    "拡張した: {widened} 件、拡張済みだった: {already} 件、拡張できなかった: {left} 件\n",

    // put_back
    "  {backup} から元に戻しました。バックアップは残してあります。\n",
    // same_as_backup
    "  すでにバックアップ {backup} と同じです。\n",
    // edited
    "  そのままにしました。{backup} を拡張したものと同じではありません。拡張したあとで変更されたか、"
    "別のバックアップから拡張されたイメージです。\n",
    // not_widened
    "  そのままにしました。拡張されておらず、{backup} とも異なります。\n",
    // no_backup
    "  隣にバックアップがないため、そのままにしました。\n",
    // backup_size
    "  そのままにしました。バックアップ {backup} の大きさが 153008 バイトではありません。\n",
    // backup_unreadable
    "  そのままにしました。バックアップ {backup} を読み取れませんでした。\n",
    // not_written
    "  元に戻せませんでした。書き込みに失敗しました（{why}）。バックアップは残してあります。もう一度実行"
    "すると、続きから元に戻します。\n",
    // put_back_totals
    "元に戻した: {put_back} 件、すでにバックアップと同じだった: {same} 件、そのままにした: {left} 件\n",

    // why_full
    "空き容量が足りません",
    // why_denied
    "書き込む権限がありません",
    // why_read_only
    "メディアが読み取り専用です",
    // why_in_the_way
    "その名前のフォルダーか、書き換えられないファイルがあります",
    // why_changed
    "確認したあとで、その名前のファイルが変更されました",
    // why_failed
    "メディアでエラーが発生しました",

    // press_a_key
    "このウィンドウを閉じるには、何かキーを押してください。",
};
