// The tool on the file systems of users' sticks and cards, through Linux's
// drivers for them: FAT32, exFAT and NTFS, each made on an image file for the
// test and mounted through FUSE. Their drivers differ from the disks the
// other tests use: FAT32's cannot cut a file at all, so a file that the tool
// writes whole must never need a cut.
//
// Mounting needs root and /dev/fuse (exFAT also a loop device): where the
// machine has none, the table is skipped with its reason. The drivers are
// packages, which CI installs; there a missing one fails.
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
};

void PrintTo(const Medium& medium, std::ostream* out) { *out << medium.name; }

const Medium kMedia[] = {
    // fusefat's "rw+" is its read-write mode; it prints its own notes.
    {"Fat32", "mkfs.vfat fusefat fusermount", "mkfs.vfat -F 32 \"$IMAGE\"", "fusefat -o rw+ \"$IMAGE\" \"$AT\""},
    {"Exfat", "mkfs.exfat mount.exfat-fuse fusermount losetup", "mkfs.exfat \"$IMAGE\"",
     "mount.exfat-fuse \"$DEVICE\" \"$AT\"", true},
    {"Ntfs", "mkntfs ntfs-3g fusermount", "mkntfs -F -f -q \"$IMAGE\"", "ntfs-3g \"$IMAGE\" \"$AT\""},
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

}  // namespace
