// What the folder commands say, one table for each language, in UTF-8. A
// name in braces stands for what the run fills in: {name} an argument as
// given, {backup} a backup's path in the folder given, as the medium spells
// it, {why} one of the why_ texts, and the counts of the totals. A text that
// names one image's fate starts with two spaces, under the image's own line.
#ifndef IMGWIDEN_FOLDER_WORDS_H
#define IMGWIDEN_FOLDER_WORDS_H

struct Words {
  const char* widen_usage;
  const char* put_back_usage;
  const char* no_such_option;
  const char* not_found;
  const char* unreadable;
  const char* no_image;
  const char* not_an_image;
  const char* image_unopened;

  // Widening.
  const char* older_backups;  // heading of the list of older backups it would replace
  const char* older_backup;   // one of them
  const char* question;
  const char* stopped;
  const char* left_for_older;
  const char* how_to_go_on;
  const char* backup_not_made;
  const char* already_widened;
  const char* wrong_size;
  const char* cut_short;
  const char* widen_totals;

  // Putting back.
  const char* put_back;
  const char* same_as_backup;
  const char* edited;
  const char* not_widened;
  const char* no_backup;
  const char* backup_size;
  const char* backup_unreadable;
  const char* not_written;
  const char* put_back_totals;

  // Why a write was not done.
  const char* why_full;
  const char* why_denied;
  const char* why_read_only;
  const char* why_in_the_way;
  const char* why_changed;
  const char* why_failed;

  const char* press_a_key;
};

extern const Words kEnglish;
extern const Words kJapanese;

#endif
