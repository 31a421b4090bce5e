// The tool on the file systems of users' sticks and cards, through Linux's
// drivers for them: FAT32, exFAT and NTFS, each made on an image file for the
// test and mounted through FUSE. Their drivers differ from the disks the
// other tests use: FAT32's cannot cut a file at all, so a file that the tool
// writes whole must never need a cut.
//
// Last, the Linux package's scripts on an exFAT stick, where a backup's name
// is the same file in any case.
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
  const std::string line = "IMAGE='" + image + "' AT='" + at + "' DEVICE='" + device + "' timeout 60 sh -c '" +
                           command + "' >/dev/null 2>&1";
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

// The Linux package's scripts on an exFAT stick, whose names are one file
// in any case: last year's DISK03.D88.BAK is the backup a run writes as
// DISK03.D88.bak. widen.sh names it, as the stick spells it, before it is
// replaced; put-back.sh puts DISK03.D88 back from it.
class ScriptsOnAStick : public Media {};

TEST_P(ScriptsOnAStick, NameTheBackupARunReplacesAndPutTheImageBackFromIt) {
  const Bytes last_year(source_.size(), 0x5A);
  put("DISK03.D88", source_);
  put("DISK03.D88.BAK", last_year);
  const ScriptPackage package;
  TempDir temporary;
  const auto run = [&](const char* script) {
    RunOptions options;
    options.program = {"sh", package.script(script), dir_.path()};
    options.unset = {"LC_ALL", "LC_MESSAGES", "LANG"};
    options.environment = {{"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}, {"TMPDIR", temporary.path()}};
    options.input = "\n";
    return run_tool(files_, {}, options);
  };
  remount();
  const Outcome widen = run("widen.sh");
  EXPECT_EQ(widen.output.rfind("Widening replaces these older backups:\n  DISK03.D88.BAK\n", 0), 0u) << widen.output;
  EXPECT_EQ(widen.status, 0) << widen.output;
  remount();
  EXPECT_TRUE(SameBytes(read_file(dir_ / "DISK03.D88"), expected_widened(source_)));
  EXPECT_TRUE(SameBytes(read_file(dir_ / "DISK03.D88.BAK"), source_)) << "last year's backup is not replaced";
  EXPECT_EQ(dir_.entries(), std::vector<std::string>({"DISK03.D88", "DISK03.D88.BAK"}));

  const Outcome put_back = run("put-back.sh");
  EXPECT_EQ(put_back.output, "DISK03.D88\n  Put back from its backup, which is kept.\n\n"
                             "Put back: 1, left as they are: 0, already the same as their backups: 0, without a backup: 0, "
                             "failed: 0.\n");
  EXPECT_EQ(put_back.status, 0);
  remount();
  EXPECT_TRUE(SameBytes(read_file(dir_ / "DISK03.D88"), source_)) << "not put back";
  EXPECT_TRUE(SameBytes(read_file(dir_ / "DISK03.D88.BAK"), source_)) << "the backup is kept";
}

INSTANTIATE_TEST_SUITE_P(OnAnExfatStick, ScriptsOnAStick, ::testing::Values(kMedia[1]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
