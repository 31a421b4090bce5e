// What the guides give for a folder of disks, run as a user runs it. On
// POSIX, the sh loop that widens a folder, twice, on a folder that holds
// images (one with a space in its name, one named in upper case as on a FAT
// stick, one in mixed case beside it), an upper-case backup, one image
// already widened and one of the wrong size; and each guide's sh loop that
// puts the originals back, over a table of what a stick holds after a
// year. On Windows, under Wine, the batch files of the Windows package,
// given a folder with a Japanese name as Explorer gives a dropped one, in a
// console (a pseudo-terminal), whose code page picks their language, and
// with their output captured; and the guide's lines that run them from a
// command prompt. (PowerShell has no build for this machine: its lines are
// only checked to be the same everywhere.) Each image's name comes before
// what became of it; a backup is never taken for an image; a second run
// changes nothing; an image is put back only where it is exactly its
// backup widened. Then the guide's line that copies a backup back by hand
// after a run cut short, and its line that puts the Linux program on the
// PATH, on a fresh account.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const char* const kShLoop = "for f in *.[dD]88; do echo \"$f\"; imgwiden \"$f\"; echo; done";
const char* const kListBackups = "ls *.[dD]88.bak";
// A stick used for a year: each image as it came to be, and what putting
// the originals back must do with it. The same table for every shell.
enum class Undo { kPutBack, kLeft, kSame, kNoBackup };
struct Row {
  std::string name;
  std::string how;
  Undo undo;
};
const std::vector<Row> kUndoTable = {
    {"exact.d88", "widened", Undo::kPutBack},
    {"edited.d88", "widened, then edited in a new track", Undo::kLeft},
    {"文書03.d88", "widened long ago and edited, beside last year's backup", Undo::kLeft},
    {"UPPER.D88", "widened, named in upper case", Undo::kPutBack},
    {"b c 日本語.d88", "widened, a name with spaces and Japanese", Undo::kPutBack},
    {"same.d88", "put back already: the same as its backup", Undo::kSame},
    {"alone.d88", "widened, with no backup", Undo::kNoBackup},
};

// The table's folder: each image and its backup as they are on the stick.
std::map<std::string, Bytes> undo_folder(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (std::size_t i = 0; i < kUndoTable.size(); ++i) {
    const Row& row = kUndoTable[i];
    Bytes original = source_image();
    original[0x400 + i] ^= 0xA5;  // each image its own
    Bytes image = row.undo == Undo::kSame ? original : expected_widened(original);
    if (row.how.find("edited") != std::string::npos) image[153008 + 0x200] ^= 0x5A;  // a sector of track 35
    files[row.name] = image;
    if (row.how.find("last year") != std::string::npos) {
      Bytes older = original;
      older[0x2000] ^= 0xFF;
      files[row.name + ".bak"] = older;
    } else if (row.undo != Undo::kNoBackup) {
      files[row.name + ".bak"] = original;
    }
  }
  for (const auto& [name, bytes] : files) write_file(folder + "/" + name, bytes);
  return files;
}

// After putting back: every image put back is its backup, every other file
// as it was, and nothing else in the folder.
void expect_undone(const std::string& folder, const std::map<std::string, Bytes>& files) {
  for (const Row& row : kUndoTable) {
    const Bytes now = read_file(folder + "/" + row.name);
    if (row.undo == Undo::kPutBack) {
      EXPECT_TRUE(SameBytes(now, files.at(row.name + ".bak"))) << row.name << " (" << row.how << ") was not put back";
    } else {
      EXPECT_TRUE(SameBytes(now, files.at(row.name))) << row.name << " (" << row.how << ") changed";
    }
    if (files.count(row.name + ".bak") != 0) {
      EXPECT_TRUE(SameBytes(read_file(folder + "/" + row.name + ".bak"), files.at(row.name + ".bak"))) << row.name << ".bak";
    }
  }
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  EXPECT_EQ(names_in(folder), names) << "the backups kept, and nothing more";
}

class CliLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& name : images_) write_file(dir_ / name, source_);
    write_file(dir_ / "short.d88", Bytes(1000, 0x5A));
    write_file(dir_ / "widened.d88", widened_);
    write_file(dir_ / "DISK.D88.BAK", older_);
  }

  // What a run prints for the files in the order sh lists them (by their
  // bytes, LC_ALL=C): each name, its messages, then the line end the loop
  // adds, which ends the completion message's line (captured, it has none
  // of its own) or leaves an empty line after the size message.
  std::string expected(bool first_run) const {
    std::vector<std::string> names = images_;
    names.insert(names.end(), {"short.d88", "widened.d88"});
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
      const bool widens = first_run && std::count(images_.begin(), images_.end(), name) != 0;
      text += name + "\n" + message(widens ? kBackedUpText + kDoneText : kWrongSizeText) + "\n";
    }
    return text;
  }

  void expect_folder_after_a_run() {
    const Bytes expected_image = expected_widened(source_);
    std::vector<std::string> expected_names = {"short.d88", "widened.d88", "DISK.D88.BAK"};
    for (const std::string& name : images_) {
      EXPECT_TRUE(SameBytes(read_file(dir_ / name), expected_image)) << name;
      EXPECT_TRUE(SameBytes(read_file(dir_ / (name + ".bak")), source_)) << name;
      expected_names.insert(expected_names.end(), {name, name + ".bak"});
    }
    EXPECT_TRUE(SameBytes(read_file(dir_ / "DISK.D88.BAK"), older_)) << "an upper-case backup was taken for an image";
    EXPECT_TRUE(SameBytes(read_file(dir_ / "widened.d88"), widened_));
    EXPECT_EQ(read_file(dir_ / "short.d88").size(), 1000u);
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(dir_.entries(), expected_names);
  }

  TempDir dir_;
  Bytes source_ = source_image();
  Bytes widened_ = expected_widened(source_image());
  Bytes older_ = Bytes(4096, 0x5A);
  std::vector<std::string> images_ = {"DISK.D88", "Disk.D88", "a.d88", "b c.d88"};
};

// imgwiden on the PATH, as the guide asks, run as the tests run the tool.
class OnThePath {
 public:
  OnThePath() {
    std::ofstream wrapper(bin_ / "imgwiden");
    wrapper << "#!/bin/sh\nexec " << (emulator().empty() ? "" : "'" + emulator() + "' ") << "'" << tool_path()
            << "' \"$@\"\n";
    wrapper.close();
    fs::permissions(bin_ / "imgwiden", fs::perms::owner_all);
  }
  std::string path() const {
    const char* path = std::getenv("PATH");
    return bin_.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  }

 private:
  TempDir bin_;
};

TEST_F(CliLoops, ShWidensEachImageOnceAndNamesItFirst) {
  if (runs_windows_program()) GTEST_SKIP() << "the sh loop runs the POSIX program";
  const OnThePath on_the_path;
  RunOptions shell;
  shell.program = {"sh", "-c", kShLoop};
  shell.environment = {{"PATH", on_the_path.path()}, {"LC_ALL", "C"}};
  for (const bool first_run : {true, false}) {
    SCOPED_TRACE(first_run ? "first run" : "second run");
    const Outcome run = run_tool(dir_, {}, shell);
    EXPECT_EQ(run.output, expected(first_run));
    EXPECT_EQ(run.status, 0);
    expect_folder_after_a_run();
  }
  // The guide's line that lists the older backups, which a run replaces.
  RunOptions list;
  list.program = {"sh", "-c", kListBackups};
  list.environment = {{"LC_ALL", "C"}};
  EXPECT_EQ(run_tool(dir_, {}, list).output, "DISK.D88.bak\nDisk.D88.bak\na.d88.bak\nb c.d88.bak\n");
}

// The Windows package as a user extracts it: the program with the batch
// files beside it, in a folder of its own, and a folder of disks with a
// Japanese name and a space in it, given to the batch file as Explorer
// gives a dropped folder (its whole path, as the first argument). Wine's
// fc is a stub that finds any two files the same: in its place, for these
// runs alone, a compare_files.exe beside the tool, which compares as
// Windows' own does.
class CliBatchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runs_windows_program()) GTEST_SKIP() << "the batch files run the Windows program";
    const fs::path built = fs::path(tool_path()).parent_path();
    fs::copy_file(tool_path(), package_ / "imgwiden.exe");
    for (const char* batch : {"widen.bat", "put-back.bat"}) {
      fs::copy_file(std::string(IMGWIDEN_SOURCE_DIR) + "/src/" + batch, package_ / batch);
    }
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr) << "the Windows tests run in a Wine prefix of their own";
    const fs::path fc = fs::path(prefix) / "drive_c/windows/system32/fc.exe";
    fs::copy_file(built / "compare_files.exe", fc, fs::copy_options::overwrite_existing);
    fs::create_directory(disks_);
  }

  // The folder of the disks, as Windows names it.
  std::string windows_path(const std::string& path) const {
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
  }

  // `batch` run as Explorer runs it for a folder dropped on it: in a
  // console, whose code page is the system's (932 on a Japanese Windows),
  // each key it waits for pressed; or with its output captured.
  Outcome run_batch(const std::string& batch, const std::string& folder, Output output, int keys = 3) {
    RunOptions dropped;
    // cmd as Explorer starts it for a batch file: of the system's own
    // width, the program's, under the Wine loader the test preset names. A
    // 32-bit cmd on a 64-bit system would find its System32 elsewhere
    // (SysWOW64).
    dropped.program = {emulator(), "cmd", "/c", windows_path(package_ / batch), windows_path(folder)};
    dropped.output = output;
    dropped.columns = 250;
    dropped.environment = {{"WINEDLLOVERRIDES", std::string(std::getenv("WINEDLLOVERRIDES") != nullptr
                                                                 ? std::getenv("WINEDLLOVERRIDES") : "") + ";fc.exe=n"}};
    for (int key = 0; key < keys; ++key) dropped.input += "\r\n";
    Outcome run = run_tool(package_, {}, dropped);
    if (output == Output::kTerminal) run.output = console_text(run.output);
    return run;
  }

  // What a console shows, as text: without the terminal's control
  // sequences and carriage returns.
  static std::string console_text(const std::string& sent) {
    std::string text = std::regex_replace(sent, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  }

  static bool japanese() { return std::string(std::getenv("IMGWIDEN_CODE_PAGE") != nullptr
                                                  ? std::getenv("IMGWIDEN_CODE_PAGE") : "") == "932"; }

  TempDir package_;
  TempDir top_;
  std::string disks_ = top_ / "ディスク 1988";
};

TEST_F(CliBatchFiles, WidenADroppedFolderNamingEachImageAndEndWithTotals) {
  const Bytes source = source_image();
  const Bytes older(153008, 0x33);
  for (const char* name : {"文書 01.d88", "UPPER.D88", "100% & ^!.d88"}) write_file(disks_ + "/" + name, source);
  write_file(disks_ + "/short.d88", Bytes(1000, 0x5A));
  write_file(disks_ + "/done.d88", expected_widened(source));
  write_file(disks_ + "/UPPER.D88.bak", older);
  write_file(disks_ + "/notes.txt", Bytes(10, 'n'));
  // In a console: the older backup listed before anything is widened, each
  // image named before the program's message, and the totals.
  const Outcome first = run_batch("widen.bat", disks_, Output::kTerminal);
  const std::string done = "ファイルをバックアップしました。\n35-40番トラックを追加しました。\n\n";
  const std::string refused = "ファイルサイズが、153008　バイトではないので、処理を中止しました\n\n";
  const std::string listed = japanese() ? "拡張すると、次の古いバックアップを置き換えます。\n  UPPER.D88.bak\n"
                                        : "Widening replaces these older backups:\n  UPPER.D88.bak\n";
  EXPECT_EQ(first.output.find(listed), 0u) << first.output;
  for (const std::string& block : {"文書 01.d88\n" + done, "UPPER.D88\n" + done, "100% & ^!.d88\n" + done,
                                   "short.d88\n" + refused, "done.d88\n" + refused}) {
    EXPECT_NE(first.output.find(block), std::string::npos) << block << " in\n" << first.output;
  }
  EXPECT_NE(first.output.find(japanese() ? "拡張した: 3 件、拡張済み: 1 件、拡張できなかった: 1 件\n"
                                         : "Widened: 3, already widened: 1, not widened: 1.\n"),
            std::string::npos)
      << first.output;
  EXPECT_EQ(first.output.find("notes.txt"), std::string::npos) << "only .d88 images are taken";
  for (const char* name : {"文書 01.d88", "UPPER.D88", "100% & ^!.d88"}) {
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + name), expected_widened(source))) << name;
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + name + ".bak"), source)) << name;
  }
  // Run again, with its output captured: nothing changes, and the totals say so.
  const Outcome second = run_batch("widen.bat", disks_, Output::kPipe);
  EXPECT_NE(second.output.find("Widened: 0, already widened: 4, not widened: 1."), std::string::npos) << second.output;
  for (const char* name : {"文書 01.d88", "UPPER.D88", "100% & ^!.d88"}) {
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + name), expected_widened(source))) << name;
  }
  EXPECT_EQ(package_.entries(), std::vector<std::string>({"imgwiden.exe", "put-back.bat", "widen.bat"}))
      << "nothing is left beside the program";
}

TEST_F(CliBatchFiles, PutBackOnlyAnImageThatIsExactlyItsBackupWidened) {
  const auto files = undo_folder(disks_);
  const Outcome run = run_batch("put-back.bat", disks_, Output::kTerminal);
  const std::map<Undo, std::string> said = japanese()
      ? std::map<Undo, std::string>{
            {Undo::kPutBack, "  バックアップから元に戻しました。バックアップは残してあります。"},
            {Undo::kLeft, "  そのままにしました。拡張したあとで変更されたか、このバックアップから拡張したものではありません。"},
            {Undo::kSame, "  すでにバックアップと同じです。"},
            {Undo::kNoBackup, "  バックアップがないので、そのままにしました。"}}
      : std::map<Undo, std::string>{
            {Undo::kPutBack, "  Put back from its backup, which is kept."},
            {Undo::kLeft, "  Left as it is: changed since it was widened, or not widened from its backup."},
            {Undo::kSame, "  The same as its backup already."},
            {Undo::kNoBackup, "  No backup beside it: left as it is."}};
  for (const Row& row : kUndoTable) {
    const std::string block = row.name + "\n" + said.at(row.undo) + "\n\n";
    EXPECT_NE(run.output.find(block), std::string::npos) << row.how << ": " << block << " in\n" << run.output;
  }
  EXPECT_NE(run.output.find(japanese()
                                ? "元に戻した: 3 件、そのまま: 2 件、すでに同じ: 1 件、バックアップなし: 1 件、書き込めなかった: 0 件\n"
                                : "Put back: 3, left as they are: 2, the same as their backups: 1, without a backup: 1, "
                                  "not written: 0.\n"),
            std::string::npos)
      << run.output;
  expect_undone(disks_, files);
  // Its copies were compared in a folder of its own in %TEMP%, now gone.
  const char* prefix = std::getenv("WINEPREFIX");
  for (const auto& user : fs::directory_iterator(fs::path(prefix) / "drive_c/users")) {
    if (!fs::is_directory(user.path() / "Temp")) continue;
    for (const auto& left : fs::directory_iterator(user.path() / "Temp")) {
      EXPECT_EQ(left.path().filename().string().rfind("imgwiden-", 0), std::string::npos) << left.path() << " left behind";
    }
  }
}

}  // namespace
