// What a user runs for a folder of disks, as a user runs it. On POSIX, the
// Linux package's widen.sh and put-back.sh, under dash and bash, with their
// output captured and in a terminal (a pseudo-terminal), where widen.sh
// waits before it replaces an older backup. On Windows, under Wine, the
// batch files of the Windows package, given a folder with a Japanese name
// as Explorer gives a dropped one, in a console (a pseudo-terminal), whose
// code page picks their language, and with their output captured. (The
// guides' lines that run them are typed in guide_test.cpp.) Each image's name
// comes before what became of it, with its path in the folder given; a
// backup is never taken for an image; a second run changes nothing; an
// image is put back only where it is exactly its backup widened, over one
// table of what a stick holds after a year, the same for the scripts and
// the batch files.
#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

namespace fs = std::filesystem;

namespace {

// The files in a folder and the folders within it, by their paths in it.
std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), folder).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool japanese_words(const std::string& language) { return language == "ja"; }

// A stick used for a year: each image as it came to be, and what putting
// the originals back must do with it. The same table for the scripts and
// the batch files.
enum class Undo { kPutBack, kLeft, kSame, kNoBackup };
struct Row {
  std::string name;  // its path in the folder, with '/'
  std::string how;
  Undo undo;
  std::string backup = ".bak";  // how its backup's name ends
};
const std::vector<Row> kUndoTable = {
    {"exact.d88", "widened", Undo::kPutBack},
    {"edited.d88", "widened, then edited in a new track", Undo::kLeft},
    {"文書03.d88", "widened long ago and edited, beside last year's backup", Undo::kLeft},
    {"UPPER.D88", "widened, named in upper case", Undo::kPutBack},
    {"DISK03.D88", "widened, its backup named in upper case as a FAT stick has it", Undo::kPutBack, ".BAK"},
    {"b c 日本語.d88", "widened, a name with spaces and Japanese", Undo::kPutBack},
    {"same.d88", "put back already: the same as its backup", Undo::kSame},
    {"alone.d88", "widened, with no backup", Undo::kNoBackup},
    // A folder of a Latin name: Wine's cmd, unlike Windows', walks into no
    // folder whose name its ANSI code page lacks.
    {"old disks/保管01.d88", "widened, in a folder within the folder", Undo::kPutBack},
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
      files[row.name + row.backup] = older;
    } else if (row.undo != Undo::kNoBackup) {
      files[row.name + row.backup] = original;
    }
  }
  for (const auto& [name, bytes] : files) {
    fs::create_directories(fs::path(folder + "/" + name).parent_path());
    write_file(folder + "/" + name, bytes);
  }
  return files;
}

// After putting back: every image put back is its backup, every other file
// as it was, and nothing else in the folder.
void expect_undone(const std::string& folder, const std::map<std::string, Bytes>& files) {
  for (const Row& row : kUndoTable) {
    const Bytes now = read_file(folder + "/" + row.name);
    if (row.undo == Undo::kPutBack) {
      EXPECT_TRUE(SameBytes(now, files.at(row.name + row.backup))) << row.name << " (" << row.how << ") was not put back";
    } else {
      EXPECT_TRUE(SameBytes(now, files.at(row.name))) << row.name << " (" << row.how << ") changed";
    }
    if (files.count(row.name + row.backup) != 0) {
      EXPECT_TRUE(SameBytes(read_file(folder + "/" + row.name + row.backup), files.at(row.name + row.backup)))
          << row.name << row.backup;
    }
  }
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(files_in(folder), names) << "the backups kept, and nothing more";
}

// What the scripts and the batch files say of an image they put back or
// leave, in each language.
std::map<Undo, std::string> undo_words(const std::string& language) {
  if (japanese_words(language)) {
    return {{Undo::kPutBack, "  バックアップから元に戻しました。バックアップは残してあります。"},
            {Undo::kLeft, "  そのままにしました。拡張後に変更されているか、このバックアップから拡張したイメージではないためです。"},
            {Undo::kSame, "  すでにバックアップと同じです。"},
            {Undo::kNoBackup, "  バックアップがないため、そのままにしました。"}};
  }
  return {{Undo::kPutBack, "  Put back from its backup, which is kept."},
          {Undo::kLeft, "  Left as it is: changed since it was widened, or not widened from its backup."},
          {Undo::kSame, "  The same as its backup already."},
          {Undo::kNoBackup, "  No backup beside it: left as it is."}};
}
std::string not_compared_words(const std::string& language) {
  return japanese_words(language) ? "  バックアップを拡張したものと比較できなかったため、そのままにしました。"
                                  : "  Left as it is: it could not be compared with its backup widened.";
}

// The line of totals that putting back ends with.
std::string undo_totals(const std::string& language, int back, int left, int same, int alone, int failed) {
  const std::string n[] = {std::to_string(back), std::to_string(left), std::to_string(same), std::to_string(alone),
                           std::to_string(failed)};
  if (japanese_words(language)) {
    return "元に戻した: " + n[0] + " 件、そのままにした: " + n[1] + " 件、バックアップと同じだった: " + n[2] +
           " 件、バックアップがなかった: " + n[3] + " 件、失敗した: " + n[4] + " 件\n";
  }
  return "Put back: " + n[0] + ", left as they are: " + n[1] + ", already the same as their backups: " + n[2] +
         ", without a backup: " + n[3] + ", failed: " + n[4] + ".\n";
}
std::string undo_totals(const std::string& language) {
  int counts[4] = {};
  for (const Row& row : kUndoTable) ++counts[static_cast<int>(row.undo)];
  return undo_totals(language, counts[0], counts[1], counts[2], counts[3], 0);
}

// The table's rows in the order a script names them: by their bytes (in
// the C collation) in each folder, a folder's images before those of the
// folders within it.
std::vector<Row> in_script_order(std::vector<Row> rows) {
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    const bool a_within = a.name.find('/') != std::string::npos;
    const bool b_within = b.name.find('/') != std::string::npos;
    return a_within != b_within ? b_within : a.name < b.name;
  });
  return rows;
}

// The Linux package's scripts, as a user runs them: by their paths, with
// the shell named (dash is Debian's sh), in the locale given, with nothing
// else on PATH than the system's own.
class CliScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (runs_windows_program()) GTEST_SKIP() << "the scripts run the POSIX program";
    for (const char* shell : {"dash", "bash"}) {
      IMGWIDEN_SKIP_WITHOUT(std::system((std::string("command -v ") + shell + " >/dev/null").c_str()) == 0,
                            std::string("the scripts are tried under ") + shell);
    }
    // The tables hold DISK.D88 beside a DISK.D88.BAK that is not its
    // backup's name: a file system that takes the two spellings for one name
    // (macOS's by default) makes it one.
    write_file(dir_ / "case.d88", Bytes());
    const bool one_name = file_exists(dir_ / "CASE.D88");
    fs::remove(dir_ / "case.d88");
    if (one_name) {
      GTEST_SKIP() << "needs a file system that tells DISK.D88 from Disk.D88, which macOS's is not by default";
    }
  }

  // The environment of a run in `language`: "en" (the C locale) or "ja". A
  // Japanese locale still lists names by their bytes, so that the order is
  // the same in both.
  static std::vector<std::pair<std::string, std::string>> locale(const std::string& language) {
    if (japanese_words(language)) return {{"LANG", "ja_JP.UTF-8"}, {"LC_COLLATE", "C"}, {"PATH", "/usr/bin:/bin"}};
    return {{"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}};
  }

  Outcome run(const std::string& shell, const std::string& script, const std::vector<std::string>& args,
              const std::string& language = "en", Output output = Output::kPipe, const std::string& typed = "") const {
    RunOptions options;
    options.program = {shell, package_.script(script)};
    options.unset = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE", "LC_CTYPE", "TMPDIR"};
    options.environment = locale(language);
    options.environment.push_back({"TMPDIR", temporary_.path()});
    options.output = output;
    // Typed at the terminal, or else read from a file (by default a line
    // end, for a run that waits, as a run that captures its output does not).
    if (output == Output::kTerminal) {
      options.typed = typed;
    } else {
      options.input = typed.empty() ? "\n" : typed;
    }
    return run_tool(dir_, args, options);
  }

  ScriptPackage package_;
  TempDir dir_;        // where the scripts run
  TempDir temporary_;  // TMPDIR
  std::string disks_ = dir_ / "disks";
};

// A folder of disks: images in upper case, with spaces and Japanese, one in
// a folder within it, older backups (one of them for an image already
// widened, one for an image of the wrong size), an upper-case backup name,
// which on this file system is no backup of the image, a Mac's hidden
// ._ file and a text file. Each image is named with its path in the folder,
// before the program's message; the older backups this run replaces are
// listed first. A second run widens nothing and lists nothing.
TEST_F(CliScripts, WidenNamesEachImageAndListsTheOlderBackupsItReplacesFirst) {
  const Bytes source = source_image();
  const Bytes older(4096, 0x5A);
  for (const std::string shell : {"dash", "bash"}) {
    SCOPED_TRACE(shell);
    fs::remove_all(disks_);
    fs::create_directories(disks_ + "/保管");
    for (const char* name : {"DISK.D88", "b c 日本語.d88", "old.d88", "保管/保管01.d88"}) write_file(disks_ + "/" + name, source);
    // old.d88.BAK beside old.d88.bak: on this file system two files, of
    // which only the second is the one a run replaces.
    for (const char* name : {"DISK.D88.BAK", "old.d88.bak", "old.d88.BAK", "保管/保管01.d88.bak", "short.d88.bak",
                             "done.d88.bak"}) {
      write_file(disks_ + "/" + name, older);
    }
    write_file(disks_ + "/short.d88", Bytes(1000, 0x5A));
    write_file(disks_ + "/done.d88", expected_widened(source));
    write_file(disks_ + "/._DISK.D88", older);
    write_file(disks_ + "/notes.txt", Bytes(10, 'n'));

    const std::string widens = message(kBackedUpText + kDoneText) + "\n\n";
    const std::string refused = message(kWrongSizeText) + "\n";
    const Outcome first = run(shell, "widen.sh", {disks_});
    EXPECT_EQ(first.output,
              "Widening replaces these older backups:\n  old.d88.bak\n  保管/保管01.d88.bak\n"
              "To keep them, press Ctrl+C now, move them to another folder, and run this again. To go on, press Enter.\n\n"
              "DISK.D88\n" + widens + "b c 日本語.d88\n" + widens + "done.d88\n" + refused + "old.d88\n" + widens +
              "short.d88\n" + refused + "保管/保管01.d88\n" + widens +
              "Widened: 4, already widened: 1, not widened: 1.\n");
    EXPECT_EQ(first.status, 1) << "an image was not widened";
    for (const char* name : {"DISK.D88", "b c 日本語.d88", "old.d88", "保管/保管01.d88"}) {
      EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + name), expected_widened(source))) << name;
      EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + name + ".bak"), source)) << name;
    }
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/DISK.D88.BAK"), older)) << "an upper-case backup was taken for an image";
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/old.d88.BAK"), older)) << "the other spelling of a backup was replaced";
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/._DISK.D88"), older)) << "a hidden file was taken for an image";

    const Outcome second = run(shell, "widen.sh", {disks_});
    EXPECT_EQ(second.output.find("older backups"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("\nWidened: 0, already widened: 5, not widened: 1.\n"), std::string::npos) << second.output;
    for (const char* name : {"DISK.D88", "b c 日本語.d88", "old.d88", "保管/保管01.d88"}) {
      EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + name + ".bak"), source)) << name << ": the second run replaced its backup";
    }
  }
}

// Given an image rather than a folder, it is named as given, and so is
// the older backup it replaces, as its folder spells it; given what is no
// image, or nothing, or a folder without one, it says so, hands the
// program no pattern, and ends with a status that is not 0.
TEST_F(CliScripts, SayWhatWasGivenThatHoldsNoImage) {
  fs::create_directories(disks_ + "/empty");
  write_file(disks_ + "/a.d88", source_image());
  write_file(disks_ + "/a.d88.bak", Bytes(10, 1));
  write_file(disks_ + "/notes.txt", Bytes(10, 'n'));
  const std::string image = disks_ + "/a.d88";
  const Outcome widen = run("dash", "widen.sh", {image, disks_ + "/empty", disks_ + "/nothere", disks_ + "/notes.txt"});
  EXPECT_EQ(widen.output, "Widening replaces these older backups:\n  " + image +
                              ".bak\nTo keep them, press Ctrl+C now, move them to another folder, and run this again. "
                              "To go on, press Enter.\n\n" +
                              image + "\n" + message(kBackedUpText + kDoneText) + "\n\n" + disks_ +
                              "/empty: holds no .d88 image.\n" + disks_ + "/nothere: not found.\n" + disks_ +
                              "/notes.txt\n  Not a .d88 image: left as it is.\n\n"
                              "Widened: 1, already widened: 0, not widened: 1.\n");
  EXPECT_EQ(widen.status, 1);
  const Outcome put_back = run("dash", "put-back.sh", {disks_ + "/empty", disks_ + "/nothere"});
  EXPECT_EQ(put_back.output, disks_ + "/empty: holds no .d88 image.\n" + disks_ + "/nothere: not found.\n" +
                                 undo_totals("en", 0, 0, 0, 0, 0));
  EXPECT_EQ(put_back.status, 1);
  for (const char* script : {"widen.sh", "put-back.sh"}) {
    const Outcome alone = run("dash", script, {});
    EXPECT_EQ(alone.output.rfind(std::string("Usage: ") + script + " FOLDER-OR-IMAGE...\n", 0), 0u) << alone.output;
    EXPECT_EQ(alone.status, 2);
  }
}

// In a terminal, widen.sh waits at its list of older backups: Ctrl+D there
// (the end of its input) stops it before anything is widened. Captured, or
// with no terminal to read from, it lists them and goes on.
TEST_F(CliScripts, WidenWaitsInATerminalBeforeItReplacesAnOlderBackup) {
  const Bytes older(4096, 0x5A);
  const struct {
    const char* label;
    Output output;
    const char* typed;
    bool widens;
  } runs[] = {
      {"in a terminal, stopped", Output::kTerminal, "\x04", false},
      {"in a terminal, Enter", Output::kTerminal, "\n", true},
      {"captured, its input ended", Output::kPipe, "\x04", true},
  };
  for (const auto& step : runs) {
    SCOPED_TRACE(step.label);
    fs::remove_all(disks_);
    fs::create_directories(disks_);
    write_file(disks_ + "/a.d88", source_image());
    write_file(disks_ + "/a.d88.bak", older);
    const Outcome widen = run("dash", "widen.sh", {disks_}, "en", step.output, step.typed);
    EXPECT_NE(widen.output.find("To go on, press Enter."), std::string::npos) << widen.output;
    EXPECT_EQ(widen.output.find("Stopped: nothing was widened.") != std::string::npos, !step.widens) << widen.output;
    EXPECT_EQ(widen.status, step.widens ? 0 : 2) << widen.output;
    EXPECT_EQ(read_file(disks_ + "/a.d88").size(), step.widens ? 179120u : 153008u);
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/a.d88.bak"), step.widens ? source_image() : older));
  }
}

// The table of a stick used for a year, under each shell and in each
// language: each image named, then what became of it; only an image that
// is exactly its backup widened put back; the copies compared in a folder
// of its own, gone after. A second run puts nothing more back.
TEST_F(CliScripts, PutBackOnlyAnImageThatIsExactlyItsBackupWidened) {
  for (const std::string shell : {"dash", "bash"}) {
    for (const std::string language : {"en", "ja"}) {
      SCOPED_TRACE(shell + ", " + language);
      fs::remove_all(disks_);
      fs::create_directories(disks_);
      const auto files = undo_folder(disks_);
      const Outcome run_ = run(shell, "put-back.sh", {disks_}, language);
      std::string printed;
      for (const Row& row : in_script_order(kUndoTable)) printed += row.name + "\n" + undo_words(language).at(row.undo) + "\n\n";
      EXPECT_EQ(run_.output, printed + undo_totals(language));
      EXPECT_EQ(run_.status, 0);
      expect_undone(disks_, files);
      EXPECT_EQ(temporary_.entries(), std::vector<std::string>()) << "its copies compared in a folder of its own, now gone";
      const Outcome again = run(shell, "put-back.sh", {disks_}, language);
      expect_undone(disks_, files);
      EXPECT_EQ(again.status, 0);
    }
  }
}

// Where widening the backup's copy fails (the program, here one that only
// exits), no image is put back, and each is named as not compared.
TEST_F(CliScripts, PutBackLeavesEveryImageWhereItsBackupCannotBeWidened) {
  {
    std::ofstream broken(package_.bin() / "imgwiden", std::ios::trunc);
    broken << "#!/bin/sh\nexit 1\n";
  }
  fs::create_directories(disks_);
  const auto files = undo_folder(disks_);
  const Outcome run_ = run("dash", "put-back.sh", {disks_});
  for (const Row& row : kUndoTable) {
    if (row.undo != Undo::kPutBack) continue;
    EXPECT_NE(run_.output.find(row.name + "\n" + not_compared_words("en") + "\n"), std::string::npos) << run_.output;
  }
  EXPECT_EQ(run_.status, 1);
  for (const auto& [name, bytes] : files) EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + name), bytes)) << name;
}

// Each script finds the program beside it first, then on PATH; with
// neither, it says so.
TEST_F(CliScripts, FindTheProgramBesideThemThenOnThePath) {
  TempDir alone;
  for (const char* script : {"widen.sh", "put-back.sh"}) fs::copy_file(package_.script(script), alone / script);
  fs::create_directories(disks_);
  write_file(disks_ + "/a.d88", source_image());
  for (const bool on_the_path : {false, true}) {
    SCOPED_TRACE(on_the_path ? "on PATH" : "nowhere");
    RunOptions options;
    options.program = {"dash", alone / "widen.sh", disks_};
    options.environment = {{"LC_ALL", "C"},
                           {"PATH", (on_the_path ? package_.bin().path() + ":" : std::string()) + "/usr/bin:/bin"}};
    options.input = "\n";
    const Outcome widen = run_tool(dir_, {}, options);
    if (on_the_path) {
      EXPECT_EQ(widen.status, 0) << widen.output;
      EXPECT_EQ(read_file(disks_ + "/a.d88").size(), 179120u);
    } else {
      EXPECT_EQ(widen.output, "imgwiden is neither beside this script nor on PATH. Keep the two together, as the package "
                              "has them.\n");
      EXPECT_EQ(widen.status, 2);
    }
  }
}

// The language is the locale's: the first of LC_ALL, LC_MESSAGES and LANG
// that is set decides; the Japanese is UTF-8.
TEST_F(CliScripts, SpeakJapaneseWhereTheLocaleIsJapanese) {
  const struct {
    std::vector<std::pair<std::string, std::string>> environment;
    bool japanese;
  } locales[] = {
      {{{"LANG", "ja_JP.UTF-8"}}, true},
      {{{"LC_ALL", "ja_JP.eucJP"}}, true},
      {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "C"}}, true},
      {{{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}, false},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "ja_JP.UTF-8"}}, true},
      {{{"LANG", "en_US.UTF-8"}}, false},
      {{}, false},
  };
  for (const auto& [environment, japanese] : locales) {
    for (const char* script : {"widen.sh", "put-back.sh"}) {
      RunOptions options;
      options.program = {"dash", package_.script(script)};
      options.unset = {"LC_ALL", "LC_MESSAGES", "LANG"};
      options.environment = environment;
      const std::string said = run_tool(dir_, {}, options).output;
      const std::string usage = japanese ? std::string("使い方: ") + script + " フォルダーまたはイメージ...\n"
                                         : std::string("Usage: ") + script + " FOLDER-OR-IMAGE...\n";
      EXPECT_EQ(said.rfind(usage, 0), 0u) << said;
    }
  }
}

// The Windows package as a user extracts it: the program with the batch
// files beside it, in a folder of its own, and a folder of disks with a
// Japanese name and a space in it, given to the batch file as Explorer
// gives a dropped folder (its whole path, as the first argument). Wine's
// fc is a stub that finds any two files the same: in its place, for these
// runs alone, a compare_files.exe beside the tool, which compares as
// Windows' own does. The folders are made in TMPDIR, whose path must hold
// no space (cmd /c drops the outer quotes of two quoted arguments, which
// Explorer quotes once more) and only what the console's code page can
// (RunFromTheGuidesCommandLines types it), as /tmp does.
class CliBatchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runs_windows_program()) GTEST_SKIP() << "the batch files run the Windows program";
    ASSERT_NO_FATAL_FAILURE(unpack_windows_package(package_));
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
  // Its fc is this build's compare_files.exe ("n"), Wine's own ("b"), or none Wine may run ("").
  // With `temp`, the batch file's %TEMP% is that folder, of this test's own
  // (Wine gives every program the prefix's, whatever the environment says).
  Outcome run_batch(const std::string& batch, const std::string& folder, Output output, int keys = 3,
                    const std::string& fc = "n", const std::vector<std::pair<std::string, std::string>>& extra = {},
                    const std::string& temp = "") {
    RunOptions dropped;
    // cmd as Explorer starts it for a batch file: of the system's own
    // width, the program's, under the Wine loader the test preset names. A
    // 32-bit cmd on a 64-bit system would find its System32 elsewhere
    // (SysWOW64).
    dropped.program = {emulator(), "cmd", "/c", windows_path(package_ / batch), windows_path(folder)};
    const std::string wrapper = package_ / "with-temp.bat";
    if (!temp.empty()) {
      const std::string lines = "@set \"TEMP=%~2\"\r\n@set \"TMP=%~2\"\r\n@call \"%~dp0" + batch + "\" \"%~1\"\r\n";
      write_file(wrapper, Bytes(lines.begin(), lines.end()));
      dropped.program = {emulator(), "cmd", "/c", windows_path(wrapper), windows_path(folder), windows_path(temp)};
    }
    dropped.output = output;
    dropped.columns = 250;
    dropped.environment = {{"WINEDLLOVERRIDES", std::string(std::getenv("WINEDLLOVERRIDES") != nullptr
                                                                 ? std::getenv("WINEDLLOVERRIDES") : "") + ";fc.exe=" + fc}};
    dropped.environment.insert(dropped.environment.end(), extra.begin(), extra.end());
    for (int key = 0; key < keys; ++key) dropped.input += "\r\n";
    Outcome run = run_tool(package_, {}, dropped);
    if (!temp.empty()) fs::remove(wrapper);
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

// A folder's path in a batch file's words, with Windows' separator.
std::string windows_name(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

TEST_F(CliBatchFiles, WidenADroppedFolderNamingEachImageAndEndWithTotals) {
  const Bytes source = source_image();
  const Bytes older(153008, 0x33);
  fs::create_directories(disks_ + "/old disks");
  const std::vector<std::string> images = {"文書 01.d88", "UPPER.D88", "100% & ^!.d88", "old disks/保管01.d88"};
  for (const std::string& name : images) write_file(disks_ + "/" + name, source);
  write_file(disks_ + "/short.d88", Bytes(1000, 0x5A));
  write_file(disks_ + "/done.d88", expected_widened(source));
  write_file(disks_ + "/done.d88.bak", older);
  write_file(disks_ + "/UPPER.D88.BAK", older);
  write_file(disks_ + "/old disks/保管01.d88.Bak", older);
  write_file(disks_ + "/notes.txt", Bytes(10, 'n'));
  // In a console: the older backups listed by their names as they stand
  // before anything is widened (not the one of an image widened already),
  // each image named with its path in the folder before the program's
  // message, and the totals.
  const Outcome first = run_batch("widen.bat", disks_, Output::kTerminal);
  const std::string done = "ファイルをバックアップしました。\n35-40番トラックを追加しました。\n\n";
  const std::string refused = "ファイルサイズが、153008　バイトではないので、処理を中止しました\n\n";
  const std::string listed = std::string(japanese() ? "次の古いバックアップは、拡張すると新しいバックアップで置き換えられます。\n"
                                                    : "Widening replaces these older backups:\n") +
                             "  UPPER.D88.BAK\n  old disks\\保管01.d88.Bak\n";
  EXPECT_EQ(first.output.find(listed), 0u) << first.output;
  for (const std::string& block : {"文書 01.d88\n" + done, "UPPER.D88\n" + done, "100% & ^!.d88\n" + done,
                                   "old disks\\保管01.d88\n" + done, "short.d88\n" + refused, "done.d88\n" + refused}) {
    EXPECT_NE(first.output.find(block), std::string::npos) << block << " in\n" << first.output;
  }
  EXPECT_NE(first.output.find(japanese() ? "拡張した: 4 件、拡張済みだった: 1 件、拡張できなかった: 1 件\n"
                                         : "Widened: 4, already widened: 1, not widened: 1.\n"),
            std::string::npos)
      << first.output;
  EXPECT_EQ(first.output.find("notes.txt"), std::string::npos) << "only .d88 images are taken";
  for (const std::string& name : images) {
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + name), expected_widened(source))) << name;
  }
  for (const char* backup : {"文書 01.d88.bak", "UPPER.D88.BAK", "100% & ^!.d88.bak", "old disks/保管01.d88.Bak"}) {
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + backup), source)) << backup;
  }
  EXPECT_TRUE(SameBytes(read_file(disks_ + "/done.d88.bak"), older)) << "the backup of an image widened already";
  // Run again, with its output captured: nothing changes, and the totals say so.
  const Outcome second = run_batch("widen.bat", disks_, Output::kPipe);
  EXPECT_EQ(second.output.find("older backups"), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("Widened: 0, already widened: 5, not widened: 1."), std::string::npos) << second.output;
  for (const std::string& name : images) {
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + name), expected_widened(source))) << name;
  }
  EXPECT_EQ(package_.entries(), std::vector<std::string>({"imgwiden.exe", "put-back.bat", "widen.bat"}))
      << "nothing is left beside the program";
}

// No folder of the run's own is left in its %TEMP% (where Wine's cmd
// leaves files of its own, CMD*.tmp).
void expect_no_work_folder_left(const TempDir& temp) {
  for (const std::string& left : temp.entries()) {
    EXPECT_NE(left.rfind("imgwiden-", 0), 0u) << left << ": its copies were compared in a folder of its own, not gone";
  }
}

TEST_F(CliBatchFiles, PutBackOnlyAnImageThatIsExactlyItsBackupWidened) {
  const auto files = undo_folder(disks_);
  const TempDir temp;
  const Outcome run = run_batch("put-back.bat", disks_, Output::kTerminal, 3, "n", {}, temp.path());
  const std::string language = japanese() ? "ja" : "en";
  for (const Row& row : kUndoTable) {
    const std::string block = windows_name(row.name) + "\n" + undo_words(language).at(row.undo) + "\n\n";
    EXPECT_NE(run.output.find(block), std::string::npos) << row.how << ": " << block << " in\n" << run.output;
  }
  EXPECT_NE(run.output.find(undo_totals(language)), std::string::npos) << run.output;
  expect_undone(disks_, files);
  expect_no_work_folder_left(temp);
}

// Wine's own fc is a stub that finds any two files the same; where Wine
// may not run fc (an override of none), cmd finds no program, as where
// there is no fc. Either way nothing is compared, so nothing is put back,
// and each image with a backup is named as not compared.
TEST_F(CliBatchFiles, PutBackWithoutAWorkingFcLeavesEveryImageAsItIs) {
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "no fc" : "Wine's stub fc");
    fs::remove_all(disks_);
    fs::create_directories(disks_);
    const auto files = undo_folder(disks_);
    const TempDir temp;
    const Outcome run = run_batch("put-back.bat", disks_, Output::kTerminal, 3, missing ? "" : "b", {}, temp.path());
    const std::string language = japanese() ? "ja" : "en";
    // Said once, before any image is named.
    const std::size_t said = run.output.find(japanese() ? "fc.exe でファイルを比較できないため、どのイメージも元に戻しません。\n"
                                                        : "fc.exe cannot compare files on this system: no image is put back.\n");
    EXPECT_LT(said, run.output.find(".d88\n")) << run.output;
    int with_backup = 0;
    for (const Row& row : kUndoTable) {
      if (row.undo == Undo::kNoBackup) continue;
      ++with_backup;
      const std::string block = windows_name(row.name) + "\n" + not_compared_words(language) + "\n";
      EXPECT_NE(run.output.find(block), std::string::npos) << row.how << ": " << block << " in\n" << run.output;
    }
    EXPECT_NE(run.output.find(undo_totals(language, 0, 0, 0, 1, with_backup)), std::string::npos) << run.output;
    for (const auto& [name, bytes] : files) EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + name), bytes)) << name;
    expect_no_work_folder_left(temp);
  }
}

// An fc that answers, but compares only as far as the shorter file goes: a
// run cut short leaves an image longer than its backup, with the
// backup's bytes first. Its size tells it is no copy of its backup, and
// it is left as it is.
TEST_F(CliBatchFiles, PutBackTrustsNoComparisonAlone) {
  Bytes cut = source_image();
  cut.resize(179120, 0xFF);
  write_file(disks_ + "/cut.d88", cut);
  write_file(disks_ + "/cut.d88.bak", source_image());
  const TempDir temp;
  const Outcome run =
      run_batch("put-back.bat", disks_, Output::kTerminal, 3, "n", {{"IMGWIDEN_FC_ENDS_AT_THE_SHORTER", "1"}}, temp.path());
  EXPECT_NE(run.output.find("cut.d88\n" + undo_words(japanese() ? "ja" : "en").at(Undo::kLeft) + "\n"), std::string::npos)
      << run.output;
  EXPECT_TRUE(SameBytes(read_file(disks_ + "/cut.d88"), cut));
}

}  // namespace
