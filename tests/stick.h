// A stick used for a year, as tests/folder-cases.tsv describes it: the files
// on it, and what widening the folder and putting its originals back must
// leave. The page's tests read the same table.
#ifndef IMGWIDEN_STICK_H
#define IMGWIDEN_STICK_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

struct StickFile {
  std::string path;      // in the folder, "/" between folders
  std::string made;      // how it came to be
  std::string widen;     // what widening does with it where names have no case
  std::string cased;     // the same where names have case
  std::string put_back;  // what putting back does with it
  bool is_image() const { return widen != "-"; }
  // What widening does with it, on a medium whose names have case or not.
  const std::string& widened(bool names_have_case) const { return names_have_case ? cased : widen; }
};

// The table's rows, in its order.
const std::vector<StickFile>& stick_table();

// Each file of the stick by its path, with the bytes the table makes.
using Files = std::map<std::string, Bytes>;
Files stick_files();

// Writes `files` under `folder`, with the folders they need.
void write_files(const std::string& folder, const Files& files);

// Every file under `folder`, by its path from there, with its bytes.
Files files_in(const std::string& folder);

// Whether `folder`'s names have case for the programs under test: DISK.D88
// and disk.d88 two files.
bool names_have_case(const std::string& folder);

// The table's images in the order a folder command names them: a folder's
// own images by their names, then those of each folder within it.
std::vector<StickFile> images_in_walk_order();

// A path in the folder as a folder command shows it: "\" between folders on
// Windows.
std::string shown_path(const std::string& path);

// `utf8` as a program's captured output holds it: UTF-8 on POSIX systems;
// from the Windows program the console's code page, Shift-JIS where
// IMGWIDEN_CODE_PAGE is 932, and otherwise "?" for each character that is
// not ASCII, with CR LF line ends.
std::string captured(const std::string& utf8);

// What widening the folder must leave of `before`, the stick as made (all
// of the table, or the part of it a medium can name): each
// image as its row says, and each new backup beside it holding its original.
// `agreed`: the older backups with other bytes were let go.
::testing::AssertionResult widened_as_the_table_says(const std::string& folder, const Files& before,
                                                     bool names_have_case, bool agreed);

// What putting the originals back must leave of `before`: each image its
// row says is put back holding its backup's bytes, everything else as it was.
::testing::AssertionResult put_back_as_the_table_says(const std::string& folder, const Files& before);

// The numbers in the last line of a folder command's output that has any,
// its totals, in the order it gives them in either language.
std::vector<int> totals_of(const std::string& output);

#endif
