// What the guides tell a user to type, typed as a user types it: the lines
// that run the Windows package's batch files from a command prompt (under
// Wine), the line that copies a backup back by hand after a run cut short,
// and the line that puts the Linux program on the PATH, on a fresh account.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

// The lines that run the Windows package's batch files, with the folder
// the zip was extracted to, and the folder of the disks.
const char* const kCmdWiden = "C:\\imgwiden\\widen.bat \"E:\\my disks\"";
const char* const kCmdPutBack = "C:\\imgwiden\\put-back.bat \"E:\\my disks\"";

// The Windows package as a user extracts it, and a command prompt (cmd
// under the Wine loader the test preset names). Wine's fc is a stub that
// finds any two files the same: in its place, for these runs alone, the
// compare_files.exe built beside the tool, which compares as Windows' does.
class CliGuideCommandPrompt : public ::testing::Test {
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

// The guide's lines typed at a command prompt, with the folders of this
// machine in place of the guide's (one whose name the console's input,
// read here through a pipe, can hold in any code page): they run the batch
// files as a drop does.
TEST_F(CliGuideCommandPrompt, RunsTheBatchFilesAsADropDoes) {
  const Bytes source = source_image();
  const std::string disks = top_ / "my disks";
  fs::create_directory(disks);
  write_file(disks + "/disk.d88", source);
  for (const char* first : {kCmdWiden, kCmdPutBack}) {
    std::vector<std::string> lines = example(first);
    ASSERT_FALSE(lines.empty()) << first;
    std::string line = lines[0];
    line.replace(line.find("C:\\imgwiden"), 11, windows_path(package_.path()));
    line.replace(line.find("E:\\my disks"), 11, windows_path(disks));
    RunOptions prompt;
    prompt.program = {emulator(), "cmd"};
    prompt.input = line + "\r\n\r\n";  // the line, then the key its pause waits for
    prompt.environment = {{"WINEDLLOVERRIDES", std::string(std::getenv("WINEDLLOVERRIDES") != nullptr
                                                               ? std::getenv("WINEDLLOVERRIDES") : "") + ";fc.exe=n"}};
    const Outcome run = run_tool(package_, {}, prompt);
    const bool widening = std::string(first) == kCmdWiden;
    EXPECT_TRUE(SameBytes(read_file(disks + "/disk.d88"), widening ? expected_widened(source) : source)) << line << "\n"
                                                                                                          << run.output;
    EXPECT_NE(run.output.find(widening ? "Widened: 1," : "Put back: 1,"), std::string::npos) << run.output;
  }
}

// The guide's line that copies a backup back by hand, for a run cut short,
// typed at the shell's prompt with a name that has a space in it.
TEST(CliGuides, CopyABackupBackByHand) {
  const std::string line = example(runs_windows_program() ? "copy /Y \"disk.d88.bak\" \"disk.d88\""
                                                          : "cp \"disk.d88.bak\" \"disk.d88\"")
                               .at(0);
  std::string typed_line = line;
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
