// The loops the guides and the README give for a folder of disks, run as a
// user runs them, twice, on a folder that holds images (one with a space in
// its name, one named in upper case as on a FAT stick, and on POSIX one in
// mixed case beside it), an upper-case backup, one image already widened
// and one of the wrong size: the sh loop with the POSIX program; the cmd
// loop and the batch file with the Windows program under Wine, whose cmd
// runs them. (PowerShell has no build for this machine: its loop is only
// checked to be the same everywhere.) Each image's name comes before its
// messages; a backup is never taken for an image; the second run changes
// nothing. Then the guide's line that undoes a run, typed with a name that
// has a space in it, and its loop that undoes the whole folder; and the
// guide's line that puts the Linux program on the PATH, on a fresh account.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string source_text(const std::string& name) {
  const Bytes bytes = read_file(std::string(IMGWIDEN_SOURCE_DIR) + "/" + name);
  return std::string(bytes.begin(), bytes.end());
}

// The lines of the English guide's example that starts with `first`, as a
// user types them: the indented lines up to the next blank one.
std::vector<std::string> example(const std::string& first) {
  std::istringstream lines(source_text("guide/en.txt"));
  std::vector<std::string> found;
  std::string line;
  while (std::getline(lines, line)) {
    if (found.empty() && line != "  " + first) continue;
    if (line.rfind("  ", 0) != 0) break;
    found.push_back(line.substr(2));
  }
  return found;
}

// The lines of the English guide's example that holds `line`.
std::vector<std::string> example_holding(const std::string& line) {
  std::istringstream lines(source_text("guide/en.txt"));
  std::vector<std::string> block;
  std::string text;
  bool found = false;
  while (std::getline(lines, text)) {
    if (text.rfind("  ", 0) == 0) {
      block.push_back(text.substr(2));
      found = found || text == "  " + line;
    } else if (found) {
      break;
    } else {
      block.clear();
    }
  }
  return found ? block : std::vector<std::string>();
}

const char* const kShLoop = "for f in *.[dD]88; do echo \"$f\"; imgwiden \"$f\"; echo; done";
const char* const kCmdLoop = "for %f in (*.d88) do (echo %f & imgwiden.exe \"%f\" & echo.)";
const char* const kBatchFirst = "@echo off";
const char* const kPowerShellLoop =
    "foreach ($f in Get-ChildItem -Filter *.d88) { $f.Name; .\\imgwiden.exe $f.Name; '' }";
// The loops that undo a folder: each image back from its backup.
const char* const kShUndo = "for b in *.[dD]88.bak; do echo \"${b%.bak}\"; cp \"$b\" \"${b%.bak}\"; done";
const char* const kCmdUndo = "for %f in (*.d88.bak) do (echo %~nf & copy /Y \"%f\" \"%~nf\")";
const char* const kBatchUndo = "for %%f in (*.d88.bak) do (echo %%~nf & copy /Y \"%%f\" \"%%~nf\")";
const char* const kPowerShellUndo =
    "foreach ($b in Get-ChildItem -Filter *.d88.bak) { $b.BaseName; Copy-Item -LiteralPath $b.Name -Destination "
    "$b.BaseName -Force }";

// Every text that shows the loops shows them alike.
TEST(CliLoopTexts, AreTheSameInEveryGuideAndReadme) {
  const std::vector<std::vector<std::string>> examples = {
      example(kShLoop),  example(kCmdLoop),  example(kBatchFirst),         example(kPowerShellLoop),
      example(kShUndo),  example(kCmdUndo),  example_holding(kBatchUndo),  example(kPowerShellUndo)};
  for (const auto& lines : examples) ASSERT_FALSE(lines.empty()) << "guide/en.txt lacks a loop";
  EXPECT_EQ(examples[2].size(), 3u) << "the batch file is @echo off, the loop and pause";
  EXPECT_EQ(examples[6], std::vector<std::string>({kBatchFirst, kBatchUndo, "pause"}));
  for (const char* text : {"guide/ja.txt", "README.md", "README.ja.md"}) {
    const std::string shown = source_text(text);
    for (const auto& lines : examples) {
      for (const std::string& line : lines) EXPECT_NE(shown.find(line), std::string::npos) << text << " lacks " << line;
    }
  }
}

class CliLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& name : images_) write_file(dir_ / name, source_);
    write_file(dir_ / "short.d88", Bytes(1000, 0x5A));
    write_file(dir_ / "widened.d88", widened_);
    write_file(dir_ / "DISK.D88.BAK", older_);
  }

  // Windows takes names without regard to case: there, DISK.D88.BAK is
  // DISK.D88's backup, and Disk.D88 could not stand beside DISK.D88.
  static std::vector<std::string> images() {
    if (runs_windows_program()) return {"DISK.D88", "a.d88", "b c.d88"};
    return {"DISK.D88", "Disk.D88", "a.d88", "b c.d88"};
  }
  static std::string backup_of(const std::string& image) {
    return image == "DISK.D88" && runs_windows_program() ? "DISK.D88.BAK" : image + ".bak";
  }

  // What a run prints for the files in the order the shell lists them:
  // each name, its messages, then the line end the loop adds, which ends
  // the completion message's line (captured, it has none of its own) or
  // leaves an empty line after the size message. sh lists them by their
  // bytes (LC_ALL=C), cmd as Windows does, without regard to case.
  std::string expected(bool first_run) const {
    const std::string end = runs_windows_program() ? "\r\n" : "\n";
    std::vector<std::string> names = images_;
    names.insert(names.end(), {"short.d88", "widened.d88"});
    std::sort(names.begin(), names.end(), [](std::string a, std::string b) {
      if (!runs_windows_program()) return a < b;
      for (std::string* name : {&a, &b}) std::transform(name->begin(), name->end(), name->begin(), ::tolower);
      return a < b;
    });
    std::string text;
    for (const std::string& name : names) {
      const bool widens = first_run && std::count(images_.begin(), images_.end(), name) != 0;
      text += name + end + message(widens ? kBackedUpText + kDoneText : kWrongSizeText) + end;
    }
    return text;
  }

  void expect_folder_after_a_run() {
    const Bytes expected_image = expected_widened(source_);
    std::vector<std::string> expected_names = {"short.d88", "widened.d88", "DISK.D88.BAK"};
    for (const std::string& name : images_) {
      EXPECT_TRUE(SameBytes(read_file(dir_ / name), expected_image)) << name;
      EXPECT_TRUE(SameBytes(read_file(dir_ / backup_of(name)), source_)) << name;
      expected_names.insert(expected_names.end(), {name, backup_of(name)});
    }
    if (!runs_windows_program()) {
      EXPECT_TRUE(SameBytes(read_file(dir_ / "DISK.D88.BAK"), older_)) << "an upper-case backup was taken for an image";
    }
    EXPECT_TRUE(SameBytes(read_file(dir_ / "widened.d88"), widened_));
    EXPECT_EQ(read_file(dir_ / "short.d88").size(), 1000u);
    std::vector<std::string> names = dir_.entries();
    names.erase(std::remove(names.begin(), names.end(), "imgwiden.exe"), names.end());
    names.erase(std::remove(names.begin(), names.end(), "widen-all.bat"), names.end());
    std::sort(expected_names.begin(), expected_names.end());
    expected_names.erase(std::unique(expected_names.begin(), expected_names.end()), expected_names.end());
    EXPECT_EQ(names, expected_names);
  }

  // After the guide's loop that undoes the folder: every image that has a
  // backup is as it was, beside its backup; the rest are as they were. It
  // printed each image's name, in the order the shell lists the backups
  // (cmd's echo keeps the space before its "&").
  void expect_folder_undone(std::string printed) {
    for (std::size_t at; (at = printed.find(" \r\n")) != std::string::npos;) printed.erase(at, 1);
    std::vector<std::string> names = images_;
    std::sort(names.begin(), names.end(), [](std::string a, std::string b) {
      if (!runs_windows_program()) return a < b;
      for (std::string* name : {&a, &b}) std::transform(name->begin(), name->end(), name->begin(), ::tolower);
      return a < b;
    });
    std::size_t at = 0;
    for (const std::string& name : names) {
      EXPECT_TRUE(SameBytes(read_file(dir_ / name), source_)) << name << " was not put back";
      EXPECT_TRUE(SameBytes(read_file(dir_ / backup_of(name)), source_)) << name;
      at = printed.find(name + (runs_windows_program() ? "\r\n" : "\n"), at);
      EXPECT_NE(at, std::string::npos) << name << " not named, or out of order, in\n" << printed;
    }
    if (!runs_windows_program()) {
      EXPECT_TRUE(SameBytes(read_file(dir_ / "DISK.D88.BAK"), older_)) << "an upper-case backup was put back";
    }
    EXPECT_TRUE(SameBytes(read_file(dir_ / "widened.d88"), widened_)) << "an image without a backup changed";
    EXPECT_EQ(read_file(dir_ / "short.d88").size(), 1000u);
  }

  // The guide's line that undoes a run, typed at the shell's prompt for the
  // image with a space in its name: it must put the image back as it was.
  void undo_with_the_guides_line(const std::string& first, const std::vector<std::string>& shell) {
    const std::vector<std::string> lines = example(first);
    ASSERT_EQ(lines.size(), 1u) << "the guide's undo line";
    std::string line = lines[0];
    for (std::size_t at; (at = line.find("\"disk.d88")) != std::string::npos;) line.replace(at + 1, 4, "b c");
    RunOptions typed;
    typed.program = shell;
    typed.input = line + (runs_windows_program() ? "\r\n" : "\n");
    const Outcome run = run_tool(dir_, {}, typed);
    EXPECT_TRUE(SameBytes(read_file(dir_ / "b c.d88"), source_)) << line << " did not undo the run: " << run.output;
  }

  TempDir dir_;
  Bytes source_ = source_image();
  Bytes widened_ = expected_widened(source_image());
  Bytes older_ = Bytes(4096, 0x5A);
  std::vector<std::string> images_ = images();
};

// The name a run's output starts with.
std::string first_name(const std::string& expected) { return expected.substr(0, expected.find('\r')); }

// What cmd prints around the loop's own output (its banner and prompts)
// is left out, and so are the spaces that echo keeps before the "&".
std::string loop_output(const std::string& printed, const std::string& first_name) {
  std::string text = printed.substr(std::min(printed.find(first_name), printed.size()));
  for (std::size_t at; (at = text.find(" \r\n")) != std::string::npos;) text.erase(at, 1);
  // The line end cmd puts before its next prompt, and the prompt.
  const std::size_t prompt = text.rfind("\r\n\r\nZ:\\");
  if (prompt != std::string::npos) text.erase(prompt + 2);
  return text;
}

TEST_F(CliLoops, ShWidensEachImageOnceAndNamesItFirst) {
  if (runs_windows_program()) GTEST_SKIP() << "the sh loop runs the POSIX program";
  // imgwiden on the PATH, as the guide asks.
  TempDir bin;
  {
    std::ofstream wrapper(bin / "imgwiden");
    wrapper << "#!/bin/sh\nexec " << (emulator().empty() ? "" : "'" + emulator() + "' ") << "'" << tool_path()
            << "' \"$@\"\n";
  }
  fs::permissions(bin / "imgwiden", fs::perms::owner_all);
  RunOptions shell;
  shell.program = {"sh", "-c", kShLoop};
  const char* path = std::getenv("PATH");
  shell.environment = {{"PATH", bin.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}, {"LC_ALL", "C"}};
  for (const bool first_run : {true, false}) {
    SCOPED_TRACE(first_run ? "first run" : "second run");
    const Outcome run = run_tool(dir_, {}, shell);
    EXPECT_EQ(run.output, expected(first_run));
    EXPECT_EQ(run.status, 0);
    expect_folder_after_a_run();
  }
  undo_with_the_guides_line("cp \"disk.d88.bak\" \"disk.d88\"", {"sh"});
  RunOptions undo;
  undo.program = {"sh", "-c", kShUndo};
  undo.environment = {{"LC_ALL", "C"}};
  const Outcome undone = run_tool(dir_, {}, undo);
  EXPECT_EQ(undone.status, 0) << undone.output;
  expect_folder_undone(undone.output);
}

class CliWindowsLoops : public CliLoops {
 protected:
  void SetUp() override {
    if (!runs_windows_program()) GTEST_SKIP() << "the cmd loops run the Windows program";
    CliLoops::SetUp();
    fs::copy_file(tool_path(), dir_ / "imgwiden.exe");
  }
};

TEST_F(CliWindowsLoops, TypedAtTheCommandPromptWidensEachImageOnce) {
  RunOptions prompt;
  prompt.program = {emulator(), "cmd"};
  prompt.input = std::string(kCmdLoop) + "\r\n";
  for (const bool first_run : {true, false}) {
    SCOPED_TRACE(first_run ? "first run" : "second run");
    const Outcome run = run_tool(dir_, {}, prompt);
    EXPECT_EQ(loop_output(run.output, first_name(expected(first_run))), expected(first_run)) << run.output;
    expect_folder_after_a_run();
  }
  undo_with_the_guides_line("copy /Y \"disk.d88.bak\" \"disk.d88\"", {emulator(), "cmd"});
  prompt.input = std::string(kCmdUndo) + "\r\n";
  expect_folder_undone(run_tool(dir_, {}, prompt).output);
}

TEST_F(CliWindowsLoops, InABatchFileWidensEachImageOnce) {
  std::string batch;
  for (const std::string& line : example(kBatchFirst)) batch += line + "\r\n";
  {
    std::ofstream file(dir_ / "widen-all.bat", std::ios::binary);
    file << batch;
  }
  RunOptions double_clicked;
  double_clicked.program = {emulator(), "cmd", "/c", "widen-all.bat"};
  double_clicked.input = "\r\n";  // the key that pause waits for
  for (const bool first_run : {true, false}) {
    SCOPED_TRACE(first_run ? "first run" : "second run");
    const Outcome run = run_tool(dir_, {}, double_clicked);
    // pause's words follow, in the system's language.
    const std::string printed = loop_output(run.output, first_name(expected(first_run)));
    EXPECT_EQ(printed.substr(0, expected(first_run).size()), expected(first_run)) << run.output;
    expect_folder_after_a_run();
  }
  std::string undo;
  for (const std::string& line : example_holding(kBatchUndo)) undo += line + "\r\n";
  {
    std::ofstream file(dir_ / "widen-all.bat", std::ios::binary);
    file << undo;
  }
  expect_folder_undone(run_tool(dir_, {}, double_clicked).output);
}

// The guide's line that puts the Linux program where a login finds it, on
// a fresh account of this system: it must work as typed, and a shell
// started anew after it (a login) must find imgwiden.
TEST(CliGuides, PutTheLinuxProgramOnThePathOnAFreshAccount) {
  if (runs_windows_program()) GTEST_SKIP() << "the line is for the Linux program";
  IMGWIDEN_SKIP_WITHOUT(file_exists("/etc/skel/.profile"), "a fresh account needs this system's /etc/skel");
  const std::vector<std::string> lines = example("mkdir -p ~/.local/bin && cp bin/imgwiden ~/.local/bin/");
  ASSERT_EQ(lines.size(), 1u) << "guide/en.txt lacks the line";
  TempDir home;
  TempDir package;
  ASSERT_EQ(std::system(("cp -R /etc/skel/. '" + home.path() + "'").c_str()), 0);
  fs::create_directory(package / "bin");
  fs::copy_file(tool_path(), package / "bin/imgwiden");
  RunOptions typed;
  typed.program = {"env", "-i", "HOME=" + home.path(), "PATH=/usr/bin:/bin", "sh", "-c", lines[0]};
  ASSERT_EQ(run_tool(package, {}, typed).status, 0) << lines[0];
  RunOptions login;
  login.program = {"env", "-i", "HOME=" + home.path(), "PATH=/usr/bin:/bin", "bash", "-l", "-c", "command -v imgwiden"};
  EXPECT_EQ(run_tool(package, {}, login).output, home.path() + "/.local/bin/imgwiden\n");
}

}  // namespace
