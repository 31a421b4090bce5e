// What the guides tell a user to type, typed as a user types it, in both
// languages, against the programs under test: the Linux package's lines,
// from tar xzf to the sample and the folder commands (the plain run with
// nobody to ask, the run piped to a log and asked at the terminal, putting
// back, and --replace-older-backups); the line that puts the Linux programs
// on the PATH, on a fresh account; and the Windows package's command-prompt
// lines, typed at cmd under Wine. The guides' PowerShell lines need a
// Windows: windows_test.cpp types them. What the commands say is checked
// once, in folder_test.cpp; here, the files, the statuses and which names
// are shown.
#include "stick.h"
#include "test_support.h"

#include <gtest/gtest.h>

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
std::vector<std::string> example(const std::string& first, const std::string& guide) {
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

// Replaces every `from` in `text` with `to`; there must be one.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  EXPECT_NE(text.find(from), std::string::npos) << from << " in " << text;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The lines joined as a shell or cmd reads them, one after another.
std::string typed(const std::vector<std::string>& lines, const std::string& line_end) {
  std::string text;
  for (const std::string& line : lines) text += line + line_end;
  return text;
}

// Whether `output` has `line` as a line of its own.
bool shows_line(const std::string& output, const std::string& line) {
  std::string lines = "\n" + output;
  lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
  return lines.find("\n" + line + "\n") != std::string::npos;
}

// An original of its own for each image, so that one put in another's
// place shows.
Bytes original(int which) {
  Bytes bytes = source_image();
  bytes[0x1000 + which] ^= 0x5A;
  return bytes;
}
// An older backup left from last year: 153008 bytes, but not the image's.
Bytes last_years(int which) {
  Bytes bytes = original(which);
  bytes[0x2000] ^= 0xFF;
  return bytes;
}

// ---- The Linux package

// The Linux package as the guides name it, and the folder of a stick as the
// desktop mounts it in their lines.
const std::string kTarball = "imgwiden-1.0-linux-x64.tar.gz";
const std::string kTop = "imgwiden-1.0-linux-x64";
const std::string kStick = "\"/media/$USER/MY STICK\"";
const std::string kShWiden = "bin/imgwiden-folder " + kStick;
const std::string kShLogged = kShWiden + " | tee widen.log";
const std::string kShReplace = "bin/imgwiden-folder --replace-older-backups " + kStick;
const std::string kShPutBack = "bin/imgwiden-put-back " + kStick;

// The Linux package in `downloads` as it is downloaded: the tarball, whose
// bin/ runs the programs under test (through their emulator, if they have
// one), with sample.d88 at its top.
void download_linux_package(const TempDir& downloads) {
  const std::string top = downloads / kTop;
  fs::create_directories(top + "/bin");
  std::vector<std::string> tool = {tool_path()};
  if (!emulator().empty()) tool.insert(tool.begin(), emulator());
  const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
      {"imgwiden", tool},
      {"imgwiden-folder", folder_command("imgwiden-folder")},
      {"imgwiden-put-back", folder_command("imgwiden-put-back")}};
  for (const auto& [name, command] : programs) {
    std::ofstream wrapper(top + "/bin/" + name);
    wrapper << "#!/bin/sh\nexec";
    for (const std::string& word : command) wrapper << ' ' << shell_quoted(word);
    wrapper << " \"$@\"\n";
    wrapper.close();
    fs::permissions(top + "/bin/" + name, fs::perms::owner_all);
  }
  fs::copy_file(IMGWIDEN_SAMPLE, top + "/sample.d88");
  ASSERT_EQ(std::system(("cd " + shell_quoted(downloads.path()) + " && tar czf " + kTarball + " " + kTop).c_str()), 0);
  fs::remove_all(top);
}

// The lines run by sh in `downloads`, in the language of `guide`, with the
// stick's folder in place of the one in the guide.
Outcome type_lines(const TempDir& downloads, const std::vector<std::string>& lines, const std::string& guide,
                   const std::string& stick, RunOptions options = {}) {
  std::string script = typed(lines, "\n");
  if (script.find(kStick) != std::string::npos) script = replaced(script, kStick, shell_quoted(stick));
  options.program = {"sh", "-c", script};
  options.unset = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  options.environment = {{"LANG", guide == "guide/ja.txt" ? "ja_JP.UTF-8" : "C.UTF-8"}};
  return run_tool(downloads, {}, options);
}

// One guide's lines for the Linux package, each example as the guide has it.
struct LinuxLines {
  std::vector<std::string> unpack, sample, widen, logged, put_back, replace;
};

LinuxLines linux_lines(const std::string& guide) {
  LinuxLines lines = {example("tar xzf " + kTarball, guide), example("cp sample.d88 test.d88", guide),
                      example(kShWiden, guide),   example(kShLogged, guide),
                      example(kShPutBack, guide), example(kShReplace, guide)};
  EXPECT_EQ(lines.unpack, (std::vector<std::string>{"tar xzf " + kTarball, "cd " + kTop})) << guide;
  EXPECT_EQ(lines.sample, (std::vector<std::string>{"cp sample.d88 test.d88", "bin/imgwiden test.d88"})) << guide;
  for (const auto* one : {&lines.widen, &lines.logged, &lines.put_back, &lines.replace}) {
    EXPECT_EQ(one->size(), 1u) << guide << ": " << (one->empty() ? "a line is missing" : one->front());
  }
  return lines;
}

// The lines after the one that goes into the package's folder, as a
// terminal that has typed it goes on.
std::vector<std::string> in_the_package(const LinuxLines& lines, const std::vector<std::string>& then) {
  std::vector<std::string> session = {lines.unpack.back()};
  session.insert(session.end(), then.begin(), then.end());
  return session;
}

// A stick with three images: one at its top, one in a folder whose name has
// Japanese and a space, and one whose older backup is last year's.
class CliGuidesStick : public ::testing::Test {
 protected:
  void make_stick() {
    fs::create_directories(native_path(on_stick("保管 1")));
    write_file(on_stick("disk.d88"), original(0));
    write_file(on_stick("保管 1/DISK03.D88"), original(1));
    write_file(on_stick("old.d88"), original(2));
    write_file(on_stick("old.d88.bak"), last_years(2));
  }

  // Whether each image is its original widened or as it was, as `widened`
  // says, and every image widened is beside a backup of its original.
  void expect_images(const std::vector<bool>& widened) const {
    for (std::size_t i = 0; i < kImages.size(); ++i) {
      SCOPED_TRACE(kImages[i]);
      const Bytes was = original(static_cast<int>(i));
      EXPECT_TRUE(SameBytes(read_file(on_stick(kImages[i])), widened[i] ? expected_widened(was) : was));
      if (widened[i]) {
        EXPECT_TRUE(SameBytes(read_file(on_stick(kImages[i] + ".bak")), was));
      }
    }
  }

  const std::vector<std::string> kImages = {"disk.d88", "保管 1/DISK03.D88", "old.d88"};

  std::string on_stick(const std::string& path) const { return stick_ + "/" + path; }

  TempDir downloads_;
  TempDir stick_dir_;
  std::string stick_ = stick_dir_ / "MY STICK";
};

// The guide's lines from the download on: unpacked, the sample widened,
// then the stick. The plain run, with nobody to ask, leaves the image whose
// older backup is last year's; the run piped to a log asks at the terminal,
// and agreed, widens it; putting back brings every original back; and a
// year on, the run told to replace older backups does so without asking.
TEST_F(CliGuidesStick, FromTheDownloadToTheStickAndBack) {
  if (runs_windows_program()) GTEST_SKIP() << "the lines are for the Linux package";
  for (const std::string& guide : kGuides) {
    SCOPED_TRACE(guide);
    fs::remove_all(native_path(downloads_.path()));
    fs::create_directories(native_path(downloads_.path()));
    fs::remove_all(native_path(stick_));
    ASSERT_NO_FATAL_FAILURE(download_linux_package(downloads_));
    make_stick();
    const LinuxLines lines = linux_lines(guide);
    if (HasFailure()) return;

    std::vector<std::string> first = lines.unpack;
    first.insert(first.end(), lines.sample.begin(), lines.sample.end());
    first.insert(first.end(), lines.widen.begin(), lines.widen.end());
    const Outcome widened = type_lines(downloads_, first, guide, stick_);
    const std::string package = downloads_ / kTop;
    EXPECT_TRUE(SameBytes(read_file(package + "/test.d88"), expected_widened(read_file(IMGWIDEN_SAMPLE))));
    EXPECT_TRUE(SameBytes(read_file(package + "/test.d88.bak"), read_file(IMGWIDEN_SAMPLE)));
    expect_images({true, true, false});
    EXPECT_TRUE(SameBytes(read_file(on_stick("old.d88.bak")), last_years(2))) << "last year's backup was replaced";
    EXPECT_EQ(widened.status, 1) << "old.d88 is left, with nobody to ask\n" << widened.output;
    for (const char* name : {"  old.d88.bak", "disk.d88", "保管 1/DISK03.D88", "old.d88"}) {
      EXPECT_TRUE(shows_line(widened.output, name)) << name << " is not named:\n" << widened.output;
    }
    EXPECT_EQ(totals_of(widened.output), (std::vector<int>{2, 0, 1}));

    RunOptions at_a_terminal;
    at_a_terminal.terminal = true;
    at_a_terminal.answers = {{"Enter", "y\r"}};
    const Outcome logged = type_lines(downloads_, in_the_package(lines, lines.logged), guide, stick_, at_a_terminal);
    expect_images({true, true, true});
    EXPECT_FALSE(logged.terminal.empty()) << "nothing was asked at the terminal";
    const Bytes log_bytes = read_file(package + "/widen.log");
    const std::string log(log_bytes.begin(), log_bytes.end());
    EXPECT_TRUE(shows_line(log, "  old.d88.bak")) << "the log does not name the older backup:\n" << log;
    EXPECT_EQ(totals_of(log), (std::vector<int>{1, 2, 0})) << log;

    const Outcome put_back = type_lines(downloads_, in_the_package(lines, lines.put_back), guide, stick_);
    expect_images({false, false, false});
    for (std::size_t i = 0; i < kImages.size(); ++i) {
      EXPECT_TRUE(SameBytes(read_file(on_stick(kImages[i] + ".bak")), original(static_cast<int>(i))))
          << kImages[i] << "'s backup is not kept";
    }
    EXPECT_EQ(put_back.status, 0) << put_back.output;
    EXPECT_EQ(totals_of(put_back.output), (std::vector<int>{3, 0, 0}));

    write_file(on_stick("old.d88.bak"), last_years(2));
    const Outcome replaced_run = type_lines(downloads_, in_the_package(lines, lines.replace), guide, stick_);
    expect_images({true, true, true});
    EXPECT_EQ(replaced_run.status, 0) << replaced_run.output;
    EXPECT_TRUE(shows_line(replaced_run.output, "  old.d88.bak")) << replaced_run.output;
  }
}

// The guides' line that puts the Linux programs where a login finds them,
// on a fresh account of this system: it must work as typed in the unpacked
// package, and a shell started anew after it (a login) must find each by
// name.
TEST(CliGuides, PutTheLinuxProgramsOnThePathOnAFreshAccount) {
  if (runs_windows_program()) GTEST_SKIP() << "the line is for the Linux package";
#ifndef __linux__
  GTEST_SKIP() << "the line is for the Linux package, on an account of a Linux system (/etc/skel)";
#endif
  IMGWIDEN_SKIP_WITHOUT(file_exists("/etc/skel/.profile"), "a fresh account needs this system's /etc/skel");
  const std::string line = "mkdir -p ~/.local/bin && cp bin/imgwiden bin/imgwiden-folder bin/imgwiden-put-back ~/.local/bin/";
  for (const std::string& guide : kGuides) {
    SCOPED_TRACE(guide);
    const LinuxLines lines = linux_lines(guide);
    ASSERT_EQ(example(line, guide).size(), 1u) << guide << " lacks the line";
    TempDir home;
    TempDir downloads;
    ASSERT_EQ(std::system(("cp -R /etc/skel/. " + shell_quoted(home.path())).c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(download_linux_package(downloads));
    RunOptions typed_in;
    typed_in.program = {"env", "-i", "HOME=" + home.path(), "PATH=/usr/bin:/bin", "sh", "-c",
                        typed(lines.unpack, "\n") + line};
    ASSERT_EQ(run_tool(downloads, {}, typed_in).status, 0) << line;
    RunOptions login;
    login.program = {"env", "-i", "HOME=" + home.path(), "PATH=/usr/bin:/bin", "bash", "-l", "-c",
                     "command -v imgwiden imgwiden-folder imgwiden-put-back"};
    const std::string bin = home.path() + "/.local/bin/";
    EXPECT_EQ(run_tool(downloads, {}, login).output,
              bin + "imgwiden\n" + bin + "imgwiden-folder\n" + bin + "imgwiden-put-back\n");
  }
}

// ---- The Windows package

// The folder the guides extract the zip to (its top folder in it), and the
// folder of the disks, in their command-prompt lines.
const std::string kExtracted = "C:\\imgwiden\\imgwiden-1.0-windows-x64";
const std::string kDisks = "E:\\my disks";
const std::string kCmdWiden = kExtracted + "\\imgwiden-folder.exe \"" + kDisks + "\"";
const std::string kCmdReplace = kExtracted + "\\imgwiden-folder.exe --replace-older-backups \"" + kDisks + "\"";
const std::string kCmdPutBack = kExtracted + "\\imgwiden-put-back.exe \"" + kDisks + "\"";
const std::string kCmdOneImage = "imgwiden.exe \"" + kDisks + "\\disk.d88\"";

// The Windows package as a user extracts it, beside a folder of disks, and
// a command prompt: cmd under the Wine the test preset names, reading the
// lines typed from its input, in the code page of the leg. The folders'
// names are ASCII, which the console's input holds in any code page.
class CliGuideCommandPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runs_windows_program()) GTEST_SKIP() << "the command-prompt lines are for the Windows package";
  }

  // The extracted folder, with the programs under test and the sample, and
  // the disks, anew.
  void lay_out() {
    for (const TempDir* dir : {&package_, &top_}) {
      for (const std::string& entry : dir->entries()) fs::remove_all(native_path(*dir / entry));
    }
    const fs::path built = fs::path(tool_path()).parent_path();
    for (const char* program : {"imgwiden.exe", "imgwiden-folder.exe", "imgwiden-put-back.exe"}) {
      fs::copy_file(built / program, native_path(package_ / program));
    }
    fs::copy_file(IMGWIDEN_SAMPLE, native_path(package_ / "sample.d88"));
    for (std::size_t i = 0; i < kImages.size(); ++i) {
      fs::create_directories(native_path(disks_ + "/" + kImages[i]).parent_path());
      write_file(disks_ + "/" + kImages[i], original(static_cast<int>(i)));
    }
    write_file(disks_ + "/last/LAST.D88.bak", last_years(2));
  }

  // A folder of this machine, as Windows names it.
  static std::string windows_path(const std::string& path) {
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
  }

  // The guide's example that starts with `first`, typed at the prompt in
  // the extracted folder with this machine's folders in place of the
  // guide's: what they printed, and the status they left, as cmd tells it.
  Outcome prompt(const std::string& first, const std::string& guide) {
    const std::vector<std::string> lines = example(first, guide);
    EXPECT_FALSE(lines.empty()) << guide << " lacks " << first;
    std::string text = typed(lines, "\r\n");
    if (text.find(kExtracted) != std::string::npos) text = replaced(text, kExtracted, windows_path(package_.path()));
    if (text.find(kDisks) != std::string::npos) text = replaced(text, kDisks, windows_path(disks_));
    RunOptions options;
    options.program = {emulator(), "cmd"};
    options.input = text + "echo status %ERRORLEVEL%.\r\n";
    Outcome run = run_tool(package_, {}, options);
    // What the lines printed, up to the prompt that the status is echoed at.
    const auto at = run.output.rfind("status ");
    run.status = at == std::string::npos ? -1 : std::atoi(run.output.c_str() + at + 7);
    run.output = run.output.substr(0, at == std::string::npos ? at : run.output.rfind('\n', at) + 1);
    return run;
  }

  // As the Linux stick's: each image as `widened` says, and every image
  // widened beside a backup of its original.
  void expect_images(const std::vector<bool>& widened) const {
    for (std::size_t i = 0; i < kImages.size(); ++i) {
      SCOPED_TRACE(kImages[i]);
      const Bytes was = original(static_cast<int>(i));
      EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + kImages[i]), widened[i] ? expected_widened(was) : was));
      if (widened[i]) {
        EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + kImages[i] + ".bak"), was));
      }
    }
  }

  const std::vector<std::string> kImages = {"disk.d88", "old/OLD.D88", "last/LAST.D88"};
  TempDir package_;
  TempDir top_;
  std::string disks_ = top_ / "my disks";
};

// The guides' lines for a folder, typed at a command prompt: the plain run,
// with nobody to ask there, widens all but the image whose older backup is
// last year's, and names it; told to replace older backups, it widens that
// one too; putting back brings each original back and keeps the backups.
TEST_F(CliGuideCommandPrompt, WidenAFolderAndPutItBack) {
  for (const std::string& guide : kGuides) {
    SCOPED_TRACE(guide);
    lay_out();
    const Outcome widened = prompt(kCmdWiden, guide);
    for (const char* name : {"  last\\LAST.D88.bak", "disk.d88", "old\\OLD.D88", "last\\LAST.D88"}) {
      EXPECT_TRUE(shows_line(widened.output, name)) << name << " is not named:\n" << widened.output;
    }
    EXPECT_EQ(widened.status, 1) << widened.output;
    expect_images({true, true, false});
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/last/LAST.D88.bak"), last_years(2))) << "last year's backup was replaced";

    const Outcome replaced_run = prompt(kCmdReplace, guide);
    EXPECT_EQ(replaced_run.status, 0) << replaced_run.output;
    expect_images({true, true, true});

    const Outcome put_back = prompt(kCmdPutBack, guide);
    EXPECT_EQ(put_back.status, 0) << put_back.output;
    EXPECT_EQ(totals_of(put_back.output), (std::vector<int>{3, 0, 0})) << put_back.output;
    expect_images({false, false, false});
    for (std::size_t i = 0; i < kImages.size(); ++i) {
      EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + kImages[i] + ".bak"), original(static_cast<int>(i))))
          << kImages[i] << "'s backup is not kept";
    }
  }
}

// The guides' lines for the sample and for one image, typed at a command
// prompt in the extracted folder.
TEST_F(CliGuideCommandPrompt, WidenTheSampleAndOneImage) {
  for (const std::string& guide : kGuides) {
    SCOPED_TRACE(guide);
    lay_out();
    const Outcome sample = prompt("copy sample.d88 test.d88", guide);
    EXPECT_EQ(sample.status, 0) << sample.output;
    EXPECT_TRUE(SameBytes(read_file(package_ / "test.d88"), expected_widened(read_file(IMGWIDEN_SAMPLE))));
    EXPECT_TRUE(SameBytes(read_file(package_ / "test.d88.bak"), read_file(IMGWIDEN_SAMPLE)));

    const Outcome one = prompt(kCmdOneImage, guide);
    EXPECT_EQ(one.status, 0) << one.output;
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/disk.d88"), expected_widened(original(0))));
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/disk.d88.bak"), original(0)));
  }
}

}  // namespace
