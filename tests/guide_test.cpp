// What the guides tell a user to type, typed as a user types it, in both
// languages: the Linux package's lines that give a folder to widen.sh and
// put-back.sh; the Windows package's lines that run widen.bat and
// put-back.bat from a command prompt (under Wine; PowerShell has no build
// here); the line that copies a backup back by hand after a run cut short;
// and the line that puts the Linux program and its scripts on the PATH, on a
// fresh account.
#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string source_text(const std::string& name) {
  const Bytes bytes = read_file(std::string(IMGWIDEN_SOURCE_DIR) + "/" + name);
  return std::string(bytes.begin(), bytes.end());
}

// The lines of a guide's example that starts with `first`, as a user types
// them: the indented lines up to the next one that is not.
std::vector<std::string> example(const std::string& first, const std::string& guide = "guide/en.txt") {
  std::istringstream lines(source_text(guide));
  std::vector<std::string> found;
  std::string line;
  while (std::getline(lines, line)) {
    if (found.empty() && line != "  " + first) continue;
    if (line.rfind("  ", 0) != 0) break;
    found.push_back(line.substr(2));
  }
  return found;
}

const std::vector<std::string> kGuides = {"guide/en.txt", "guide/ja.txt"};

// The lines that run the Windows package's batch files, with the folder
// the zip was extracted to (its top folder in it), and the folder of the
// disks.
const std::string kExtracted = "C:\\imgwiden\\imgwiden-1.0-windows-x64";
const std::string kCmdWiden = kExtracted + "\\widen.bat \"E:\\my disks\"";
const std::string kCmdPutBack = kExtracted + "\\put-back.bat \"E:\\my disks\"";
// The Linux package's lines, with the folder of a stick as the desktop
// mounts it.
const std::string kStick = "\"/media/$USER/MY STICK\"";
const std::string kShWiden = "bin/widen.sh " + kStick;
const std::string kShPutBack = "bin/put-back.sh " + kStick;

// Replaces the first `from` in `text` with `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " in " << text;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The Linux package as unpacked: bin/ with the scripts and the program (a
// wrapper that runs the tool under test, through its emulator if it has one).
void unpack_linux_package(const TempDir& package) {
  fs::create_directory(package / "bin");
  std::ofstream wrapper(package / "bin/imgwiden");
  wrapper << "#!/bin/sh\nexec " << (emulator().empty() ? "" : shell_quoted(emulator()) + " ") << shell_quoted(tool_path())
          << " \"$@\"\n";
  wrapper.close();
  for (const char* script : {"widen.sh", "put-back.sh"}) {
    fs::copy_file(std::string(IMGWIDEN_SOURCE_DIR) + "/src/" + script, package / ("bin/" + std::string(script)));
  }
  for (const char* file : {"imgwiden", "widen.sh", "put-back.sh"}) {
    fs::permissions(package / ("bin/" + std::string(file)), fs::perms::owner_all);
  }
}

// The Windows package as a user extracts it, and a command prompt (cmd
// under the Wine loader the test preset names). Wine's fc is a stub that
// finds any two files the same: in its place, for these runs alone, the
// compare_files.exe built beside the tool, which compares as Windows' does.
class CliGuideCommandPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runs_windows_program()) GTEST_SKIP() << "the batch files run the Windows program";
    ASSERT_NO_FATAL_FAILURE(unpack_windows_package(package_));
  }

  // A folder of this machine, as Windows names it.
  static std::string windows_path(const std::string& path) {
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
  }

  TempDir package_;
  TempDir top_;
};

// The guides' lines typed at a command prompt, with the folders of this
// machine in place of the guide's (one whose name the console's input,
// read here through a pipe, can hold in any code page): they widen the
// folder, its subfolder too, and put it back, as a drop does.
TEST_F(CliGuideCommandPrompt, RunsTheBatchFilesOnAFolder) {
  const Bytes source = source_image();
  for (const std::string& guide : kGuides) {
    SCOPED_TRACE(guide);
    const std::string disks = top_ / (fs::path(guide).stem().string() + "/my disks");
    fs::create_directories(disks + "/old");
    write_file(disks + "/disk.d88", source);
    write_file(disks + "/old/OLD.D88", source);
    for (const std::string& first : {kCmdWiden, kCmdPutBack}) {
      const std::vector<std::string> lines = example(first, guide);
      ASSERT_FALSE(lines.empty()) << guide << " lacks " << first;
      const std::string line =
          replaced(replaced(lines[0], kExtracted, windows_path(package_.path())), "E:\\my disks", windows_path(disks));
      RunOptions prompt;
      prompt.program = {emulator(), "cmd"};
      prompt.input = line + "\r\n\r\n";  // the line, then the key its pause waits for
      prompt.environment = {{"WINEDLLOVERRIDES", std::string(std::getenv("WINEDLLOVERRIDES") != nullptr
                                                                 ? std::getenv("WINEDLLOVERRIDES") : "") + ";fc.exe=n"}};
      const Outcome run = run_tool(package_, {}, prompt);
      const bool widening = first == kCmdWiden;
      for (const char* image : {"/disk.d88", "/old/OLD.D88"}) {
        EXPECT_TRUE(SameBytes(read_file(disks + image), widening ? expected_widened(source) : source))
            << image << " after " << line << "\n" << run.output;
      }
      EXPECT_NE(run.output.find(widening ? "Widened: 2," : "Put back: 2,"), std::string::npos) << run.output;
    }
  }
}

// The Linux guides' lines, run in the unpacked package with this machine's
// folder in place of the stick's: widen.sh widens every image of the folder
// and its subfolder, with a backup beside each; put-back.sh puts them back.
// Their output goes to a pipe, where nothing waits for a key.
TEST(CliGuides, GiveAFolderToTheScripts) {
  if (runs_windows_program()) GTEST_SKIP() << "the scripts run the Linux program";
  const Bytes source = source_image();
  for (const std::string& guide : kGuides) {
    SCOPED_TRACE(guide);
    TempDir package;
    TempDir stick;
    unpack_linux_package(package);
    fs::create_directories(stick / "保管 1");
    for (const char* image : {"disk.d88", "保管 1/DISK03.D88"}) write_file(stick / image, source);
    for (const std::string& first : {kShWiden, kShPutBack}) {
      const std::vector<std::string> lines = example(first, guide);
      ASSERT_EQ(lines.size(), 1u) << guide << " lacks " << first;
      RunOptions typed;
      typed.program = {"sh", "-c", replaced(lines[0], kStick, shell_quoted(stick.path()))};
      typed.environment = {{"LC_ALL", "C.UTF-8"}};
      const Outcome run = run_tool(package, {}, typed);
      EXPECT_EQ(run.status, 0) << typed.program[2] << "\n" << run.output;
      const bool widening = first == kShWiden;
      for (const char* image : {"disk.d88", "保管 1/DISK03.D88"}) {
        EXPECT_TRUE(SameBytes(read_file(stick / image), widening ? expected_widened(source) : source))
            << image << " after " << typed.program[2] << "\n" << run.output;
        EXPECT_TRUE(SameBytes(read_file(stick / (std::string(image) + ".bak")), source)) << image;
      }
    }
  }
}

// The guides' line that copies a backup back by hand, for a run cut short,
// typed at the shell's prompt with a name that has a space in it.
TEST(CliGuides, CopyABackupBackByHand) {
  for (const std::string& guide : kGuides) {
    SCOPED_TRACE(guide);
    const std::vector<std::string> lines = example(
        runs_windows_program() ? "copy /Y \"disk.d88.bak\" \"disk.d88\"" : "cp \"disk.d88.bak\" \"disk.d88\"", guide);
    ASSERT_EQ(lines.size(), 1u) << guide << " lacks the line";
    std::string typed_line = lines[0];
    for (std::size_t at; (at = typed_line.find("\"disk.d88")) != std::string::npos;) typed_line.replace(at + 1, 4, "b c");
    TempDir dir;
    Bytes longer = source_image();
    longer.resize(179120, 0xFF);  // a run cut short: longer, with the original's header
    write_file(dir / "b c.d88", longer);
    write_file(dir / "b c.d88.bak", source_image());
    RunOptions typed;
    typed.program = runs_windows_program() ? std::vector<std::string>{emulator(), "cmd"} : std::vector<std::string>{"sh"};
    typed.input = typed_line + (runs_windows_program() ? "\r\n" : "\n");
    const Outcome run = run_tool(dir, {}, typed);
    EXPECT_TRUE(SameBytes(read_file(dir / "b c.d88"), source_image())) << typed_line << ": " << run.output;
  }
}

// The guides' line that puts the Linux program and its scripts where a
// login finds them, on a fresh account of this system: it must work as
// typed, and a shell started anew after it (a login) must find each by name.
TEST(CliGuides, PutTheLinuxProgramOnThePathOnAFreshAccount) {
  if (runs_windows_program()) GTEST_SKIP() << "the line is for the Linux program";
#ifndef __linux__
  GTEST_SKIP() << "the line is for the Linux program, on an account of a Linux system (/etc/skel)";
#endif
  IMGWIDEN_SKIP_WITHOUT(file_exists("/etc/skel/.profile"), "a fresh account needs this system's /etc/skel");
  const std::string line = "mkdir -p ~/.local/bin && cp bin/imgwiden bin/widen.sh bin/put-back.sh ~/.local/bin/";
  for (const std::string& guide : kGuides) {
    SCOPED_TRACE(guide);
    ASSERT_EQ(example(line, guide).size(), 1u) << guide << " lacks the line";
    TempDir home;
    TempDir package;
    ASSERT_EQ(std::system(("cp -R /etc/skel/. " + shell_quoted(home.path())).c_str()), 0);
    unpack_linux_package(package);
    RunOptions typed;
    typed.program = {"env", "-i", "HOME=" + home.path(), "PATH=/usr/bin:/bin", "sh", "-c", line};
    ASSERT_EQ(run_tool(package, {}, typed).status, 0) << line;
    RunOptions login;
    login.program = {"env", "-i", "HOME=" + home.path(), "PATH=/usr/bin:/bin", "bash", "-l", "-c",
                     "command -v imgwiden widen.sh put-back.sh"};
    const std::string bin = home.path() + "/.local/bin/";
    EXPECT_EQ(run_tool(package, {}, login).output, bin + "imgwiden\n" + bin + "widen.sh\n" + bin + "put-back.sh\n");
  }
}

}  // namespace
