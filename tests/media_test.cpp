// The tool on the file systems of users' sticks and cards, through Linux's
// drivers for them: FAT32, exFAT and NTFS, each made on an image file for the
// test and mounted through FUSE. Their drivers differ from the disks the
// other tests use: FAT32's cannot cut a file at all, so a file that the tool
// writes whole must never need a cut.
//
// Then the folder commands there, on the stick of the shared table; and on
// a small medium that fills up, and on one that is read-only.
//
// Mounting needs root and /dev/fuse (exFAT also a loop device): where the
// machine has none, the table is skipped with its reason. The drivers are
// packages, which CI installs; there a missing one fails.
#include "stick.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Medium {
  const char* name;
  const char* tools;   // commands it needs, separated by spaces
  const char* make;    // makes a file system on "$IMAGE"
  const char* mount;   // mounts "$IMAGE" on "$AT"; "$DEVICE" is a loop device on it, if `loop`
  bool loop = false;
  const char* check = nullptr;  // checks "$IMAGE" (or "$DEVICE") unmounted, changing nothing
  bool ascii_names = false;     // its driver makes no name that is not ASCII
};

void PrintTo(const Medium& medium, std::ostream* out) { *out << medium.name; }

const Medium kMedia[] = {
    // fusefat's "rw+" is its read-write mode; it prints its own notes.
    {"Fat32", "mkfs.vfat fusefat fusermount fsck.vfat", "mkfs.vfat -F 32 \"$IMAGE\"", "fusefat -o rw+ \"$IMAGE\" \"$AT\"",
     false, "fsck.vfat -n \"$IMAGE\"", true},
    {"Exfat", "mkfs.exfat mount.exfat-fuse fusermount losetup fsck.exfat", "mkfs.exfat \"$IMAGE\"",
     "mount.exfat-fuse \"$DEVICE\" \"$AT\"", true, "fsck.exfat -n \"$DEVICE\""},
    {"Ntfs", "mkntfs ntfs-3g fusermount ntfsfix", "mkntfs -F -f -q \"$IMAGE\"", "ntfs-3g \"$IMAGE\" \"$AT\"", false,
     "ntfsfix -n \"$IMAGE\""},
};

bool has_command(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command with the test's values in its environment; quiet
// unless it fails.
bool shell(const std::string& command, const std::string& image, const std::string& at, const std::string& device) {
  const std::string line = "IMAGE=" + shell_quoted(image) + " AT=" + shell_quoted(at) + " DEVICE=" + shell_quoted(device) +
                           " timeout 60 sh -c " + shell_quoted(command) + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

class Media : public ::testing::TestWithParam<Medium> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "this machine has no /dev/fuse";
    const Medium& medium = GetParam();
    if (medium.loop && !fs::exists("/dev/loop-control")) GTEST_SKIP() << "this machine has no loop devices";
    std::string tools = medium.tools;
    for (std::size_t at = 0; at < tools.size();) {
      const std::size_t end = std::min(tools.find(' ', at), tools.size());
      const std::string tool = tools.substr(at, end - at);
      IMGWIDEN_SKIP_WITHOUT(has_command(tool), "the " + std::string(medium.name) + " medium needs " + tool);
      at = end + 1;
    }
    const std::string image = files_ / "medium.img";
    ASSERT_TRUE(shell("truncate -s 32M \"$IMAGE\"", image, "", ""));
    ASSERT_TRUE(shell(medium.make, image, "", "")) << "cannot make the file system";
    if (medium.loop) {
      ASSERT_TRUE(shell("losetup -f --show \"$IMAGE\" >\"$IMAGE.device\"", image, "", ""));
      const Bytes named = read_file(image + ".device");
      device_.assign(named.begin(), std::find(named.begin(), named.end(), '\n'));
    }
    ASSERT_TRUE(shell(medium.mount, image, dir_.path(), device_)) << "cannot mount the file system";
    mounted_ = true;
  }

  void TearDown() override {
    if (mounted_) shell("fusermount -u \"$AT\"", "", dir_.path(), "");
    if (!device_.empty()) shell("losetup -d \"$DEVICE\"", "", "", device_);
  }

  // The medium as the next mount finds it: what a FUSE driver keeps of a
  // file read or written through one name is not always what a read
  // through the same name in another case gets.
  void remount() {
    ASSERT_TRUE(shell("fusermount -u \"$AT\"", "", dir_.path(), ""));
    mounted_ = false;
    ASSERT_TRUE(shell(GetParam().mount, files_ / "medium.img", dir_.path(), device_)) << "cannot mount the file system again";
    mounted_ = true;
  }

  // A file on the medium, made anew: FAT32 through FUSE cannot cut one.
  void put(const std::string& name, const Bytes& bytes) { write_file(dir_ / name, bytes); }

  TempDir files_;  // the medium's image, off the medium
  TempDir dir_;    // where the medium is mounted
  std::string device_;
  bool mounted_ = false;
  Bytes source_ = source_image();
};

TEST_P(Media, WidensWithAWholeBackupRefusesASecondRunAndRefreshesAnOlderBackup) {
  const Bytes widened = expected_widened(source_);
  const struct {
    const char* label;
    const char* image;
    bool older_backup;  // of the same length: a refresh that needs no cut
    std::string output;
  } runs[] = {
      {"first run", "disk.d88", false, message(kBackedUpText + kDoneText)},
      {"second run", "disk.d88", false, message(kWrongSizeText)},
      {"older backup", "old.d88", true, message(kBackedUpText + kDoneText)},
  };
  put("disk.d88", source_);
  for (const auto& step : runs) {
    SCOPED_TRACE(step.label);
    const std::string image = step.image;
    if (step.older_backup) {
      put(image, source_);
      put(image + ".bak", Bytes(source_.size(), 0x5A));
    }
    const Outcome run = run_tool(dir_, {image});
    EXPECT_EQ(run.output, step.output);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(SameBytes(read_file(dir_ / image), widened)) << "the image is not widened";
    ASSERT_TRUE(file_exists(dir_ / (image + ".bak"))) << "no backup";
    EXPECT_TRUE(SameBytes(read_file(dir_ / (image + ".bak")), source_)) << "the backup is not the original";
  }
  EXPECT_FALSE(file_exists(dir_ / "disk.d88.bak.tmp"));
}

INSTANTIATE_TEST_SUITE_P(OnUsersMedia, Media, ::testing::ValuesIn(kMedia),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder commands on the stick of the shared table, on each medium:
// widened (told to replace the older backups, so that every route a backup
// takes is taken) and, on the stick as it was, its originals put back,
// each image as its row says, as the next mount reads it; and the medium's
// own check finds nothing wrong after either.
class FolderCommands : public Media {
 protected:
  Outcome run(const char* program, const std::vector<std::string>& args) {
    RunOptions options;
    options.program = folder_command(program);
    options.environment = {{"LC_ALL", "C"}};
    return run_tool(dir_, args, options);
  }
  void make_stick() {
    fs::remove_all(stick_);
    fs::create_directories(stick_);
    write_files(stick_, before_);
    remount();
  }
  // The medium unmounted and checked by its own tool, then mounted again.
  void expect_medium_sound() {
    if (GetParam().check == nullptr) return;
    ASSERT_TRUE(shell("fusermount -u \"$AT\"", "", dir_.path(), ""));
    mounted_ = false;
    EXPECT_TRUE(shell(GetParam().check, files_ / "medium.img", "", device_)) << "the medium's check finds it damaged";
    ASSERT_TRUE(shell(GetParam().mount, files_ / "medium.img", dir_.path(), device_));
    mounted_ = true;
  }

  std::string stick_ = dir_ / "STICK";
  // fusefat makes no name that is not ASCII: on its medium, the table's
  // files whose names are.
  Files before_ = [this] {
    Files files = stick_files();
    if (!GetParam().ascii_names) return files;
    for (auto file = files.begin(); file != files.end();) {
      const bool ascii = std::all_of(file->first.begin(), file->first.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      file = ascii ? std::next(file) : files.erase(file);
    }
    return files;
  }();
};

TEST_P(FolderCommands, WidenAndPutBackTheStickAsItsTableSays) {
  make_stick();
  const bool cased = names_have_case(stick_);
  const Outcome widen = run("imgwiden-folder", {"--replace-older-backups", "STICK"});
  EXPECT_EQ(widen.status, 1) << widen.output;
  remount();
  EXPECT_TRUE(widened_as_the_table_says(stick_, before_, cased, true)) << widen.output;
  expect_medium_sound();

  make_stick();
  const Outcome put_back = run("imgwiden-put-back", {"STICK"});
  EXPECT_EQ(put_back.status, 1) << put_back.output;
  remount();
  EXPECT_TRUE(put_back_as_the_table_says(stick_, before_)) << put_back.output;
  expect_medium_sound();
}

// Last year's DISK03.D88.BAK replaced by widening DISK03.D88, and the
// original put back at once, on the same mount: what the backup now holds
// is what is read, through the name as the medium spells it. (exFAT through
// FUSE keeps what was read through one spelling apart from what was
// written through another until it is mounted again.)
TEST_P(FolderCommands, PutBackRightAfterWideningReadsTheBackupItWrote) {
  fs::create_directories(stick_);
  const Bytes original = source_image();
  write_file(stick_ + "/DISK03.D88", original);
  write_file(stick_ + "/DISK03.D88.BAK", Bytes(153008, 0x5A));
  remount();
  if (names_have_case(stick_)) GTEST_SKIP() << "where names have case, DISK03.D88.BAK is no backup of DISK03.D88";
  // Read through its own spelling, as a user's look at it would.
  EXPECT_TRUE(SameBytes(read_file(stick_ + "/DISK03.D88.BAK"), Bytes(153008, 0x5A)));
  EXPECT_EQ(run("imgwiden-folder", {"--replace-older-backups", "STICK"}).status, 0);
  const Outcome put_back = run("imgwiden-put-back", {"STICK"});
  EXPECT_EQ(put_back.status, 0) << put_back.output;
  EXPECT_TRUE(SameBytes(read_file(stick_ + "/DISK03.D88"), original)) << put_back.output;
  remount();
  EXPECT_TRUE(SameBytes(read_file(stick_ + "/DISK03.D88"), original));
  EXPECT_TRUE(SameBytes(read_file(stick_ + "/DISK03.D88.BAK"), original));
}

INSTANTIATE_TEST_SUITE_P(OnUsersMedia, FolderCommands, ::testing::ValuesIn(kMedia),
                         [](const auto& info) { return std::string(info.param.name); });

// A small medium of its own for the test (tmpfs), as root.
class SmallMedium : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    if (runs_windows_program()) GTEST_SKIP() << "the medium is mounted for the POSIX programs";
  }
  void TearDown() override {
    if (mounted_) shell("umount \"$AT\"", "", dir_.path(), "");
  }
  void mount(const std::string& size) {
    ASSERT_TRUE(shell("mount -t tmpfs -o size=" + size + " imgwiden \"$AT\"", "", dir_.path(), ""));
    mounted_ = true;
  }
  Outcome widen(const std::vector<std::string>& args) {
    RunOptions options;
    options.program = folder_command("imgwiden-folder");
    options.environment = {{"LC_ALL", "C"}};
    return run_tool(dir_, args, options);
  }
  Bytes original(int i) const {
    Bytes bytes = source_image();
    bytes[0x400] ^= static_cast<std::uint8_t>(0x11 * (i + 1));
    return bytes;
  }

  TempDir dir_;
  bool mounted_ = false;
};

// A stick that fills up: each image is widened beside its whole backup, or
// left exactly as it was, named, with no partial backup and no temporary
// file; never widened without its backup.
TEST_F(SmallMedium, ThatFillsUpLeavesEveryImageWithoutARoomyBackupAsItWas) {
  mount("1M");
  constexpr int kImages = 5;
  for (int i = 0; i < kImages; ++i) write_file(dir_ / ("disk" + std::to_string(i) + ".d88"), original(i));
  const Outcome run = widen({"."});
  EXPECT_EQ(run.status, 1) << run.output;
  int widened = 0;
  for (int i = 0; i < kImages; ++i) {
    const std::string image = dir_ / ("disk" + std::to_string(i) + ".d88");
    SCOPED_TRACE(image);
    EXPECT_NE(run.output.find("disk" + std::to_string(i) + ".d88\n"), std::string::npos) << "not named";
    const Bytes now = read_file(image);
    if (SameBytes(now, expected_widened(original(i)))) {
      ++widened;
      EXPECT_TRUE(SameBytes(read_file(image + ".bak"), original(i))) << "widened without its whole backup";
    } else {
      EXPECT_TRUE(SameBytes(now, original(i))) << "neither widened nor as it was";
      EXPECT_TRUE(!file_exists(image + ".bak") || SameBytes(read_file(image + ".bak"), original(i)))
          << "a partial backup is left";
    }
    EXPECT_FALSE(file_exists(image + ".bak.tmp"));
  }
  EXPECT_GT(widened, 0) << "the medium had room for one";
  EXPECT_LT(widened, kImages) << "the medium had room for all: the test tells nothing";
  EXPECT_EQ(totals_of(run.output)[0], widened);
}

// A read-only medium: every image is left as it is, and named with why.
TEST_F(SmallMedium, ReadOnlyLeavesEveryImageAndSaysWhy) {
  mount("4M");
  write_file(dir_ / "disk.d88", source_image());
  ASSERT_TRUE(shell("mount -o remount,ro \"$AT\"", "", dir_.path(), ""));
  const Outcome run = widen({"disk.d88"});
  EXPECT_EQ(run.output, "disk.d88\n  Left as it is: it could not be opened for reading and writing "
                        "(the medium is read-only).\n\nWidened: 0, already widened: 0, not widened: 1.\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(SameBytes(read_file(dir_ / "disk.d88"), source_image()));
}

}  // namespace
