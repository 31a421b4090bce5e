// The built tool run as a child process: what it prints, the status it ends
// with and the files it leaves behind. Run against the Windows program, the
// cases that need POSIX resource limits or POSIX file names are skipped.
#include "test_support.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

class Cli : public ::testing::Test {
 protected:
  void SetUp() override { write_file(image_, source_); }

  TempDir dir_;
  std::string image_ = dir_ / "disk.d88";
  std::string backup_ = dir_ / "disk.d88.bak";
  Bytes source_ = source_image();
};

TEST_F(Cli, WithoutArgumentPrintsTitleAndUsageOnly) {
  TempDir empty;
  const Outcome run = run_tool(empty, {});
  EXPECT_EQ(run.output, message(kTitleAndUsageText));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(empty.entries(), Names{});
}

// File names as users give them, on every system the tool runs on. The
// Windows program must widen the very file named, whatever the system's code
// page, and never one whose name a best-fit conversion makes of it.
struct FileName {
  const char* label;
  std::string path;                 // from the test's folder, "/" between folders
  std::string printed;              // as the Windows program prints it: "?" for what code page 932 lacks
  std::vector<std::string> decoys;  // files the name could be mistaken for
  bool absolute;                    // given as a full path rather than a relative one
  std::vector<std::string> ignored = {};  // further arguments, which the tool must not use
};

// Longer than any fixed buffer a path could be copied into (1024 bytes).
const std::string kLongFolders = std::string(200, 'k') + "/" + std::string(200, 'l') + "/" + std::string(200, 'm') +
                                 "/" + std::string(200, 'n') + "/" + std::string(200, 'o') + "/" +
                                 std::string(200, 'p');

class CliFileNames : public ::testing::TestWithParam<FileName> {
 protected:
  void SetUp() override {
    for (const std::string& decoy : GetParam().decoys) place(decoy, decoy_);
  }

  void place(const std::string& path, const Bytes& bytes) {
    fs::create_directories(native_path(dir_ / path).parent_path());
    write_file(dir_ / path, bytes);
  }

  // `path` as a user would type it for the tool under test.
  std::string as_typed(std::string path) const {
    if (GetParam().absolute) path = dir_.path() + "/" + path;
    if (!runs_windows_program()) return path;
    std::replace(path.begin(), path.end(), '/', '\\');
    // Under Wine, the drive for the Unix root.
    return GetParam().absolute && !emulator().empty() ? "Z:" + path : path;
  }
  std::string argument() const { return as_typed(GetParam().path); }
  std::vector<std::string> arguments() const {
    std::vector<std::string> words = {argument()};
    for (const std::string& word : GetParam().ignored) words.push_back(as_typed(word));
    return words;
  }
  // The open-failure message for the path. The POSIX program prints the
  // path's bytes as it got them; the Windows program its code page 932 form.
  std::string open_failure() const {
    return open_failed_with_bytes(runs_windows_program() ? shift_jis(as_typed(GetParam().printed)) : argument());
  }

  // Every file under the test's folder, from there, sorted.
  std::vector<std::string> files() const { return files_under(dir_.path()); }

  void expect_decoys_untouched() {
    for (const std::string& decoy : GetParam().decoys) EXPECT_TRUE(SameBytes(read_file(dir_ / decoy), decoy_)) << decoy;
  }

  TempDir dir_;
  Bytes source_ = source_image();
  Bytes decoy_ = Bytes(153008, 0x44);  // the size the tool widens, so a wrong hit shows
};

TEST_P(CliFileNames, WidensTheNamedFileAndNoOther) {
  place(GetParam().path, source_);
  const Outcome run = run_tool(dir_, arguments());
  EXPECT_EQ(run.output, message(kBackedUpText + kDoneText));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(SameBytes(read_file(dir_ / GetParam().path), expected_widened(source_)));
  ASSERT_TRUE(file_exists(dir_ / GetParam().path + ".bak"));
  EXPECT_TRUE(SameBytes(read_file(dir_ / GetParam().path + ".bak"), source_));
  expect_decoys_untouched();
  std::vector<std::string> expected = GetParam().decoys;
  expected.push_back(GetParam().path);
  expected.push_back(GetParam().path + ".bak");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files(), expected);
}

TEST_P(CliFileNames, NamesAMissingFileWithoutTakingAnother) {
  const Outcome run = run_tool(dir_, arguments());
  EXPECT_EQ(run.output, open_failure());
  EXPECT_EQ(run.status, 0);
  expect_decoys_untouched();
  std::vector<std::string> expected = GetParam().decoys;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files(), expected);
}

// The table above means what it says only in the code page it is run in.
TEST(CliCodePage, IsTheOneAskedFor) {
  const char* asked = std::getenv("IMGWIDEN_CODE_PAGE");
  if (!runs_windows_program() || asked == nullptr) GTEST_SKIP() << "no code page asked for";
  TempDir dir;
  RunOptions options;
  options.program = beside_tool("show_code_page.exe");
  const Outcome run = run_tool(dir, {}, options);
  EXPECT_EQ(run.output, std::string(asked) + "\r\n")
      << (emulator().empty() ? "Windows gives a program the code page its manifest asks for from Windows 11 and Server 2022 on"
                             : "Wine takes the system code page from the Unix locale, which must be generated (locale-gen)");
}

INSTANTIATE_TEST_SUITE_P(
    Names, CliFileNames,
    ::testing::Values(
        FileName{"Ascii", "disk.d88", "disk.d88", {}, false},
        FileName{"AsciiAmongMoreArguments", "disk.d88", "disk.d88", {"other.d88"}, false, {"other.d88", "disk.d88"}},
        FileName{"WithASpace", "my disk.d88", "my disk.d88", {}, false},
        // The second byte of "ソ" in Shift-JIS is 0x5C, a backslash in ASCII.
        FileName{"KatakanaWithA5CTrailByte", "ソフト.d88", "ソフト.d88", {}, false},
        // Windows' code page 932 holds "髙" as FB FC, in IBM's extension.
        FileName{"IbmExtensionKanji", "髙橋.d88", "髙橋.d88", {}, false},
        FileName{"HalfWidthKana", "ｿﾌﾄ.d88", "ｿﾌﾄ.d88", {}, false},
        FileName{"FullWidthTilde", "波～.d88", "波～.d88", {}, false},
        FileName{"Hangul", "한글.d88", "??.d88", {}, false},
        FileName{"OutsideTheBasicPlane", "😀.d88", "?.d88", {}, false},
        // Best fit would turn "é" into "e", and "¥" into a backslash.
        FileName{"AccentBesideItsBestFit", "café.d88", "caf?.d88", {"cafe.d88"}, false},
        FileName{"YenBesideItsBestFit", "a¥b.d88", "a?b.d88", {"a/b.d88"}, false},
        FileName{"LongRelative", kLongFolders + "/disk.d88", kLongFolders + "/disk.d88", {}, false},
        FileName{"LongAbsolute", kLongFolders + "/disk.d88", kLongFolders + "/disk.d88", {}, true}),
    [](const auto& info) { return std::string(info.param.label); });

// Cases that need POSIX file names or resource limits, which the Windows
// program under an emulator cannot show.
class CliPosixOnly : public Cli {
 protected:
  void SetUp() override {
    if (runs_windows_program()) GTEST_SKIP() << "needs the POSIX build of the tool";
    Cli::SetUp();
  }
};

TEST_F(CliPosixOnly, PassesAShiftJisPathThroughByteForByte) {
  // "ソフト.d88": the second byte of "ソ" is 0x5C, a backslash in ASCII.
  const std::string name = shift_jis("ソフト.d88");
  write_file(dir_ / name, source_);
  const Outcome run = run_tool(dir_, {name});
  EXPECT_EQ(run.output, message(kBackedUpText + kDoneText));
  EXPECT_EQ(dir_.entries(), (Names{"disk.d88", name, name + ".bak"}));

  const Outcome missing = run_tool(dir_, {name + "x"});
  EXPECT_EQ(missing.output, open_failed_with_bytes(name + "x"));
}

#ifndef _WIN32
// A pipe has no length to measure: it is refused as a file of the wrong size
// would be, without waiting for a writer.
TEST_F(CliPosixOnly, RefusesAFifoForItsSize) {
  fs::remove(image_);
  ASSERT_EQ(mkfifo(image_.c_str(), 0644), 0);
  RunOptions bounded;
  bounded.wrapper = {"timeout", "60"};
  const Outcome run = run_tool(dir_, {"disk.d88"}, bounded);
  EXPECT_EQ(run.output, message(kWrongSizeText));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir_.entries(), Names{"disk.d88"});
}
#endif

struct WrongSize {
  const char* name;
  std::size_t size;
};

class CliWrongSize : public Cli, public ::testing::WithParamInterface<WrongSize> {};

TEST_P(CliWrongSize, RefusesTheFileAndLeavesItAlone) {
  Bytes file = source_;
  file.resize(GetParam().size, 0x1A);
  write_file(image_, file);
  const Outcome run = run_tool(dir_, {"disk.d88"});
  EXPECT_EQ(run.output, message(kWrongSizeText));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(SameBytes(read_file(image_), file));
  EXPECT_EQ(dir_.entries(), Names{"disk.d88"});
}

INSTANTIATE_TEST_SUITE_P(Sizes, CliWrongSize,
                         ::testing::Values(WrongSize{"Empty", 0}, WrongSize{"OneShort", 153007},
                                           WrongSize{"OneLong", 153009}, WrongSize{"AlreadyWidened", 179120}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, SecondRunRefusesTheWidenedImage) {
  run_tool(dir_, {"disk.d88"});
  const Bytes widened = read_file(image_);
  const Outcome run = run_tool(dir_, {"disk.d88"});
  EXPECT_EQ(run.output, message(kWrongSizeText));
  EXPECT_TRUE(SameBytes(read_file(image_), widened));
  EXPECT_TRUE(SameBytes(read_file(backup_), source_));
}

struct Unopenable {
  const char* name;
  std::string argument;
};

class CliCannotOpen : public Cli, public ::testing::WithParamInterface<Unopenable> {};

TEST_P(CliCannotOpen, NamesThePathAndTouchesNothing) {
  fs::create_directory(dir_ / "folder.d88");
  const Outcome run = run_tool(dir_, {GetParam().argument});
  EXPECT_EQ(run.output, message(open_failed(GetParam().argument)));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir_.entries(), (Names{"disk.d88", "folder.d88"}));
  EXPECT_TRUE(SameBytes(read_file(image_), source_));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CliCannotOpen,
    ::testing::Values(Unopenable{"Missing", "missing.d88"}, Unopenable{"Empty", ""},
                      Unopenable{"PercentSigns", "100%s%n%d%%.d88"}, Unopenable{"Directory", "folder.d88"},
                      Unopenable{"LongerThanAnyFixedBuffer", std::string(3000, 'x') + ".d88"}),
    [](const auto& info) { return std::string(info.param.name); });

// Disk-full failures, made with a limit on the size of the files the tool
// writes: the image is put back, and a backup is claimed only when whole. An
// older backup that could not be refreshed whole is no backup: it goes.
struct DiskFull {
  const char* name;
  long limit;
  std::size_t older_backup;  // its length, where there is one
  bool backed_up;  // the limit lets the backup through, but not the widened image
};

class CliDiskFull : public CliPosixOnly, public ::testing::WithParamInterface<DiskFull> {};

TEST_P(CliDiskFull, PutsTheImageBackAndClaimsOnlyAWholeBackup) {
  if (GetParam().older_backup != 0) write_file(backup_, Bytes(GetParam().older_backup, 0x5A));
  RunOptions full_disk;
  full_disk.file_size_limit = GetParam().limit;
  const Outcome run = run_tool(dir_, {"disk.d88"}, full_disk);
  EXPECT_EQ(run.output, message((GetParam().backed_up ? kBackedUpText : "") + write_failed("disk.d88")));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(SameBytes(read_file(image_), source_));
  if (GetParam().backed_up) {
    EXPECT_EQ(dir_.entries(), (Names{"disk.d88", "disk.d88.bak"}));
    EXPECT_TRUE(SameBytes(read_file(backup_), source_));
  } else {
    EXPECT_EQ(dir_.entries(), Names{"disk.d88"});
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, CliDiskFull,
                         ::testing::Values(DiskFull{"RoomForTheBackupOnly", 160000, 0, true},
                                           DiskFull{"NoRoomForTheBackup", 100000, 0, false},
                                           DiskFull{"NoRoomBesideAShorterOlderBackup", 100000, 4096, false},
                                           // Cut to length, what was written and what the older
                                           // backup held beyond it would pass for a whole copy.
                                           DiskFull{"NoRoomBesideALongerOlderBackup", 100000, 200000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
