// Another process swaps <image>.bak, or the temporary name beside it, for a
// link to the image just before the tool could write through that name or
// rename onto it. Whatever the timing,
// the image survives, and no backup is claimed that is the image itself.
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// What stands at <image>.bak before the run, and so the route the backup
// takes: a new file, the older backup refreshed in place, or a new file
// renamed over a link.
enum class Before { kNothing, kOlderBackup, kSymbolicLink };

struct Race {
  const char* name;
  const char* link;  // what the racing process puts at the raced name
  Before before;
  const char* raced = "disk.d88.bak";
};

void PrintTo(const Race& race, std::ostream* out) { *out << race.name; }

class RaceForTheBackupName : public ::testing::TestWithParam<Race> {
 protected:
  TempDir dir_;
  TempDir logs_;
  std::string image_ = dir_ / "disk.d88";
  std::string backup_ = dir_ / "disk.d88.bak";
  std::string log_ = logs_ / "swaps";
  Bytes source_ = source_image();
};

TEST_P(RaceForTheBackupName, NeverWritesThroughALinkToTheImage) {
  write_file(image_, source_);
  if (GetParam().before == Before::kOlderBackup) write_file(backup_, Bytes(4096, 0x5A));
  if (GetParam().before == Before::kSymbolicLink) fs::create_symlink("gone.d88", backup_);
  RunOptions raced;
  // Only a dynamically linked build takes a preloaded library, and only from
  // a path with no space or colon in it (preloadable() makes one).
  raced.program = {IMGWIDEN_DYNAMIC_TOOL};
  raced.environment = {{"LD_PRELOAD", preloadable(IMGWIDEN_RACE_INTERPOSER)},
                       {"IMGWIDEN_RACE_NAME", GetParam().raced},
                       {"IMGWIDEN_RACE_TARGET", "disk.d88"},
                       {"IMGWIDEN_RACE_LINK", GetParam().link},
                       {"IMGWIDEN_RACE_LOG", log_},
                       // The sanitizers' runtime wants to be loaded first.
                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  const Outcome run = run_tool(dir_, {"disk.d88"}, raced);

  std::ostringstream swaps;
  if (std::ifstream log{log_}) swaps << log.rdbuf();
  ASSERT_NE(swaps.str().find("swapped"), std::string::npos)
      << "the racing link was never put in place, so nothing was tested: " << swaps.str();

  const Bytes image = read_file(image_);
  EXPECT_TRUE(SameBytes(image, source_) || SameBytes(image, expected_widened(source_)))
      << "the image was written through the backup's name";
  EXPECT_EQ(run.status, 0) << run.output;
  if (run.output.rfind(message(kBackedUpText), 0) == 0) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(backup_))) << "the backup claimed is a link";
    EXPECT_FALSE(fs::equivalent(backup_, image_)) << "the backup claimed is the image itself";
    EXPECT_TRUE(SameBytes(read_file(backup_), source_));
  }
}

INSTANTIATE_TEST_SUITE_P(Links, RaceForTheBackupName,
                         ::testing::Values(Race{"SymbolicLink", "symbolic", Before::kNothing},
                                           Race{"HardLink", "hard", Before::kNothing},
                                           // The open that refreshes a backup in place.
                                           Race{"SymbolicLinkOverAnOlderBackup", "symbolic", Before::kOlderBackup},
                                           Race{"HardLinkOverAnOlderBackup", "hard", Before::kOlderBackup},
                                           // The new file that is to replace a link.
                                           Race{"SymbolicLinkAtTheTemporaryName", "symbolic", Before::kSymbolicLink,
                                                "disk.d88.bak.tmp"},
                                           Race{"HardLinkAtTheTemporaryName", "hard", Before::kSymbolicLink,
                                                "disk.d88.bak.tmp"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
