// The loops the guides and the README give for a folder of disks, run as a
// user runs them, twice, on a folder that holds two images (one with a space
// in its name), one already widened and one of the wrong size: the sh loop
// with the POSIX program; the cmd loop and the batch file with the Windows
// program under Wine, whose cmd runs them. (PowerShell has no build for
// this machine: its loop is only checked to be the same everywhere.)
// Each image's name comes before its messages; a backup is never taken for
// an image; the second run changes nothing.
#include "test_support.h"

#include <gtest/gtest.h>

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

const char* const kShLoop = "for f in *.d88; do echo \"$f\"; imgwiden \"$f\"; echo; done";
const char* const kCmdLoop = "for %f in (*.d88) do (echo %f & imgwiden.exe \"%f\" & echo.)";
const char* const kBatchFirst = "@echo off";
const char* const kPowerShellLoop =
    "foreach ($f in Get-ChildItem -Filter *.d88) { $f.Name; .\\imgwiden.exe $f.Name; '' }";

// Every text that shows the loops shows them alike.
TEST(CliLoopTexts, AreTheSameInEveryGuideAndReadme) {
  const std::vector<std::vector<std::string>> examples = {
      example(kShLoop), example(kCmdLoop), example(kBatchFirst), example(kPowerShellLoop)};
  for (const auto& lines : examples) ASSERT_FALSE(lines.empty()) << "guide/en.txt lacks a loop";
  EXPECT_EQ(examples[2].size(), 3u) << "the batch file is @echo off, the loop and pause";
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
    write_file(dir_ / "a.d88", source_);
    write_file(dir_ / "b c.d88", source_);
    write_file(dir_ / "short.d88", Bytes(1000, 0x5A));
    write_file(dir_ / "widened.d88", widened_);
  }

  // What a run prints for the files in the order the shell lists them:
  // each name, its messages, then the line end the loop adds, which ends
  // the completion message's line (captured, it has none of its own) or
  // leaves an empty line after the size message.
  std::string expected(bool first_run) const {
    const std::string end = runs_windows_program() ? "\r\n" : "\n";
    std::string text;
    for (const std::string name : {"a.d88", "b c.d88", "short.d88", "widened.d88"}) {
      const bool widens = first_run && (name == "a.d88" || name == "b c.d88");
      text += name + end + message(widens ? kBackedUpText + kDoneText : kWrongSizeText) + end;
    }
    return text;
  }

  void expect_folder_after_a_run() {
    const Bytes expected_image = expected_widened(source_);
    for (const char* name : {"a.d88", "b c.d88"}) {
      EXPECT_TRUE(SameBytes(read_file(dir_ / name), expected_image)) << name;
      EXPECT_TRUE(SameBytes(read_file(dir_ / (std::string(name) + ".bak")), source_)) << name;
    }
    EXPECT_TRUE(SameBytes(read_file(dir_ / "widened.d88"), widened_));
    EXPECT_EQ(read_file(dir_ / "short.d88").size(), 1000u);
    std::vector<std::string> names = dir_.entries();
    names.erase(std::remove(names.begin(), names.end(), "imgwiden.exe"), names.end());
    names.erase(std::remove(names.begin(), names.end(), "widen-all.bat"), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.d88", "a.d88.bak", "b c.d88", "b c.d88.bak", "short.d88",
                                               "widened.d88"}));
  }

  TempDir dir_;
  Bytes source_ = source_image();
  Bytes widened_ = expected_widened(source_image());
};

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
    EXPECT_EQ(loop_output(run.output, "a.d88"), expected(first_run)) << run.output;
    expect_folder_after_a_run();
  }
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
    const std::string printed = loop_output(run.output, "a.d88");
    EXPECT_EQ(printed.substr(0, expected(first_run).size()), expected(first_run)) << run.output;
    expect_folder_after_a_run();
  }
}

}  // namespace
