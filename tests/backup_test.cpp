// What becomes of whatever stands at <image>.bak, run as an ordinary user:
// root writes through every file mode, so where the tests run as root the
// tool runs as nobody, with the folder and its files given to nobody.
//
// A plain file of the user's own is refreshed in place, keeping its mode and
// inode; a link, a file with other names, or another user's file is replaced
// and never written through; what the user may not write, a folder, a fifo
// or a device is kept as it was, and the image is widened without a backup.
// A new file is as private as the image.
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/mount.h>
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// What the run must leave at the backup's name.
enum class Expect {
  kNewBackup,     // a new file holding the original, where there was none
  kRefreshed,     // the same file (inode, mode, owner), now holding the original
  kReplaced,      // a new regular file of one name holding the original
  kKept,          // exactly what stood there, and the image widened without a backup
  kImageRefused,  // the image cannot be opened: nothing changes at all
};

// One file in the test's folder, as far as a run may change it.
struct Entry {
  fs::file_type type;
  ino_t inode;
  mode_t mode;
  uid_t owner;
  std::string target;  // of a symbolic link
  Bytes bytes;         // of a regular file

  bool operator==(const Entry& other) const {
    return type == other.type && inode == other.inode && mode == other.mode && owner == other.owner &&
           target == other.target && bytes == other.bytes;
  }
};

using Snapshot = std::map<std::string, Entry>;

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  return out << "type " << static_cast<int>(entry.type) << ", inode " << entry.inode << ", mode " << std::oct
             << entry.mode << std::dec << ", owner " << entry.owner << ", " << entry.bytes.size() << " bytes"
             << (entry.target.empty() ? "" : ", to " + entry.target);
}

// Everything under `dir`, by its path from there, links not followed. A
// folder that its owner may not list is listed all the same, and left as it was.
Snapshot snapshot(const std::string& dir) {
  struct stat folder;
  if (stat(dir.c_str(), &folder) != 0) throw std::runtime_error("cannot look at " + dir);
  const mode_t mode = folder.st_mode & 07777;
  if ((mode & S_IRUSR) == 0 && chmod(dir.c_str(), mode | S_IRUSR) != 0) throw std::runtime_error("cannot list " + dir);
  Snapshot entries;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    struct stat status;
    if (lstat(item.path().c_str(), &status) != 0) continue;
    Entry entry{item.symlink_status().type(), status.st_ino, status.st_mode & 07777, status.st_uid, {}, {}};
    if (S_ISLNK(status.st_mode)) entry.target = fs::read_symlink(item.path()).string();
    if (S_ISREG(status.st_mode)) entry.bytes = read_file(item.path().string());
    entries[item.path().lexically_relative(dir).string()] = entry;
  }
  if ((mode & S_IRUSR) == 0 && chmod(dir.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + dir);
  return entries;
}

// Builds what a case needs in the test's folder, every file given to the
// user the tool runs as unless a case says otherwise.
class Arrangement {
 public:
  Arrangement(const TempDir& dir, const Bytes& source) : dir_(dir), source_(source) {}

  static constexpr unsigned kOtherUser = 65533;  // someone who is neither root nor the tool's user

  std::string path(const std::string& name) const { return dir_ / name; }
  std::string image_name = "disk.d88";
  mode_t image_mode = 0644;
  std::string backup_name() const { return image_name + ".bak"; }

  void image() { file(image_name, source_, image_mode); }
  void file(const std::string& name, const Bytes& bytes, mode_t mode = 0644, unsigned owner = user()) {
    write_file(path(name), bytes);
    give(name, owner, mode);
  }
  // A file of the user's own in a group the user is not in.
  void file_in_another_group(const std::string& name, const Bytes& bytes, mode_t mode) {
    write_file(path(name), bytes);
    if (lchown(path(name).c_str(), user(), kOtherUser) != 0) throw std::runtime_error("cannot chgrp " + name);
    give(name, user(), mode);
  }
  void folder(const std::string& name, mode_t mode = 0755, unsigned owner = user()) {
    fs::create_directories(path(name));
    give(name, owner, mode);
  }
  void symbolic_link(const std::string& name, const std::string& target) {
    fs::create_symlink(target, path(name));
    give(name, user(), 0);
  }
  void hard_link(const std::string& name, const std::string& existing) {
    fs::create_hard_link(path(existing), path(name));
  }
  void fifo(const std::string& name) {
    if (mkfifo(path(name).c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    give(name, user(), 0644);
  }
  // A device anyone may write, as /dev/null: mknod alone would take the umask off.
  void device(const std::string& name) {
    if (mknod(path(name).c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) throw std::runtime_error("mknod failed");
    if (chmod(path(name).c_str(), 0666) != 0) throw std::runtime_error("cannot chmod " + name);
  }
  // The test's folder itself.
  void this_folder(mode_t mode, unsigned owner = user()) { give("", owner, mode); }
  // A file system just big enough to widen the image and refresh a backup
  // of it in place, but with no room for a second copy beside them.
  void small_file_system() {
    const std::string options =
        "size=384k,mode=0755,uid=" + std::to_string(user()) + ",gid=" + std::to_string(ordinary_user().gid);
#ifdef __linux__
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      throw std::runtime_error("cannot mount a tmpfs: " + std::string(std::strerror(errno)));
    }
#else
    throw std::runtime_error("a tmpfs of a size of its own (" + options + ") is Linux's");
#endif
    mounted = true;
  }

  bool mounted = false;

 private:
  static unsigned user() { return ordinary_user().uid; }
  void give(const std::string& name, unsigned owner, mode_t mode) {
    const std::string where = name.empty() ? dir_.path() : path(name);
    struct stat status;
    const bool keep_group = lstat(where.c_str(), &status) == 0 && status.st_gid == kOtherUser;
    const unsigned group = keep_group ? kOtherUser : owner == user() ? ordinary_user().gid : owner;
    if (geteuid() == 0 && lchown(where.c_str(), owner, group) != 0) {
      throw std::runtime_error("cannot give " + where + " away");
    }
    if (mode != 0 && chmod(where.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + where);
  }

  const TempDir& dir_;
  const Bytes& source_;
};

// What a case needs of the machine and of the tool under test.
enum Needs : unsigned {
  kAnywhere = 0,
  kPosix = 1,           // POSIX modes, fifos or names, which the Windows program under Wine cannot show
  kRoot = 2,            // another user's file, a device or a mount
  kWindows = 4,         // a Windows program
  kSymbolicLinks = 8,   // which Wine shows as the files they point to
};

// How a case runs, beyond what it arranges.
enum Flags : unsigned {
  kPlain = 0,
  kRemovesLeftover = 1,    // <image>.bak.tmp, left by a run cut short, goes
  kWindowsPassesOver = 4,  // the Windows program cannot replace the name, and makes no backup
  kAsRoot = 8,             // the tool runs as root, and a file it makes keeps the owner of what it replaces
};

struct Case {
  const char* name;
  void (*arrange)(Arrangement&);
  Expect expect;
  unsigned needs = kAnywhere;
  mode_t made_mode = 0;  // kNewBackup, kReplaced: the mode the new file must have, if not 0
  unsigned flags = kPlain;
  const char* hold = nullptr;  // how another program holds the backup open while the tool runs (hold_open's HOW)
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

const Bytes kOlder(200000, 0x5A);  // an older backup, longer than the new one

const Case kCases[] = {
    {"Nothing", [](Arrangement&) {}, Expect::kNewBackup, kAnywhere, 0644},
    {"NothingBesideAPrivateImage", [](Arrangement& at) { at.image_mode = 0600; }, Expect::kNewBackup, kPosix, 0600},
    {"OwnBackup", [](Arrangement& at) { at.file(at.backup_name(), kOlder); }, Expect::kRefreshed},
    {"PrivateOwnBackup", [](Arrangement& at) { at.file(at.backup_name(), kOlder, 0600); }, Expect::kRefreshed},
    {"OwnBackupInAFolderTheUserCannotWrite",
     [](Arrangement& at) {
       at.image();
       at.file(at.backup_name(), kOlder);
       at.this_folder(0555);
     },
     Expect::kRefreshed, kPosix},
    // The folder cannot be opened to be synced: the new file's own sync is all there is.
    {"NothingInAFolderTheUserMayWriteButNotList",
     [](Arrangement& at) {
       at.image();
       at.this_folder(0333);
     },
     Expect::kNewBackup, kPosix, 0644},
    {"NothingInAFolderTheUserCannotWrite",
     [](Arrangement& at) {
       at.image();
       at.this_folder(0555);
     },
     Expect::kKept, kPosix},
    // Wine shows a file without write permission as one with the read-only attribute.
    {"ReadOnlyOwnBackup", [](Arrangement& at) { at.file(at.backup_name(), kOlder, 0444); }, Expect::kKept},
    {"AnotherUsersBackup",
     [](Arrangement& at) { at.file(at.backup_name(), kOlder, 0644, Arrangement::kOtherUser); }, Expect::kReplaced,
     kPosix | kRoot, 0644},
    {"AnotherUsersWritableBackupBesideAPrivateImage",
     [](Arrangement& at) {
       at.image_mode = 0600;
       at.file(at.backup_name(), kOlder, 0666, Arrangement::kOtherUser);
     },
     Expect::kReplaced, kPosix | kRoot, 0600},
    {"AnotherUsersWritableBackupInAStickyFolder",
     [](Arrangement& at) {
       at.image();
       at.file(at.backup_name(), kOlder, 0666, Arrangement::kOtherUser);
       at.this_folder(01777, Arrangement::kOtherUser);
     },
     Expect::kKept, kPosix | kRoot},
    // Wine cannot take the name from the image, which the tool holds open
    // without sharing its deletion.
    {"HardLinkToTheImage",
     [](Arrangement& at) {
       at.image();
       at.hard_link(at.backup_name(), at.image_name);
     },
     Expect::kReplaced, kAnywhere, 0644, kWindowsPassesOver},
    {"HardLinkToAnotherFile",
     [](Arrangement& at) {
       at.file("other.d88", kOlder);
       at.hard_link(at.backup_name(), "other.d88");
     },
     Expect::kReplaced, kAnywhere, 0644},
    {"PrivateHardLinkToASnapshot",
     [](Arrangement& at) {
       at.folder("snapshot");
       at.file("snapshot/disk.d88", kOlder, 0600);
       at.hard_link(at.backup_name(), "snapshot/disk.d88");
     },
     Expect::kReplaced, kPosix, 0600},
    {"HardLinkGrantingMoreThanAPrivateImage",
     [](Arrangement& at) {
       at.image_mode = 0600;
       at.file("other.d88", kOlder, 0664);
       at.hard_link(at.backup_name(), "other.d88");
     },
     Expect::kReplaced, kPosix, 0600},
    // The group cannot be kept, so its bits are not granted to another.
    {"HardLinkInAGroupTheUserIsNotIn",
     [](Arrangement& at) {
       at.file_in_another_group("other.d88", kOlder, 0664);
       at.hard_link(at.backup_name(), "other.d88");
     },
     Expect::kReplaced, kPosix | kRoot, 0604},
    {"HardLinkToAnotherUsersFileReplacedByRoot",
     [](Arrangement& at) {
       at.file("other.d88", kOlder, 0640, Arrangement::kOtherUser);
       at.hard_link(at.backup_name(), "other.d88");
     },
     Expect::kReplaced, kPosix | kRoot, 0640, kAsRoot},
    // The owner keeps the right to write it: a read-only backup would be
    // kept by that user's next run, which would then make none.
    {"HardLinkToAnotherUsersFileBesideAReadOnlyImageReplacedByRoot",
     [](Arrangement& at) {
       at.image_mode = 0444;
       at.file("other.d88", kOlder, 0640, Arrangement::kOtherUser);
       at.hard_link(at.backup_name(), "other.d88");
     },
     Expect::kReplaced, kPosix | kRoot, 0640, kAsRoot},
    // Wine shows a Unix symbolic link as the file it points to, where
    // Windows shows its own links as reparse points.
    {"SymbolicLinkToTheImage", [](Arrangement& at) { at.symbolic_link(at.backup_name(), at.image_name); },
     Expect::kReplaced, kSymbolicLinks, 0644},
    {"SymbolicLinkBesideAPrivateImage",
     [](Arrangement& at) {
       at.image_mode = 0600;
       at.symbolic_link(at.backup_name(), at.image_name);
     },
     Expect::kReplaced, kSymbolicLinks, 0600},
    {"SymbolicLinkToAnotherFile",
     [](Arrangement& at) {
       at.file("other.d88", kOlder);
       at.symbolic_link(at.backup_name(), "other.d88");
     },
     Expect::kReplaced, kSymbolicLinks},
    {"SymbolicLinkToNothing", [](Arrangement& at) { at.symbolic_link(at.backup_name(), "gone.d88"); },
     Expect::kReplaced, kSymbolicLinks},
    {"StaleTemporaryFileBesideALink",
     [](Arrangement& at) {
       at.symbolic_link(at.backup_name(), "gone.d88");
       at.file(at.backup_name() + ".tmp", Bytes(4096, 0x5A));
     },
     Expect::kReplaced, kSymbolicLinks, 0, kRemovesLeftover},
    // The same beside a second name, which Wine can show.
    {"StaleTemporaryFileBesideAHardLink",
     [](Arrangement& at) {
       at.file("other.d88", kOlder);
       at.hard_link(at.backup_name(), "other.d88");
       at.file(at.backup_name() + ".tmp", Bytes(4096, 0x5A));
     },
     Expect::kReplaced, kAnywhere, 0644, kRemovesLeftover},
    // What is in the way of the copy is no file the tool made, and stays.
    {"EmptyFolderAtTheTemporaryNameBesideALink",
     [](Arrangement& at) {
       at.symbolic_link(at.backup_name(), "gone.d88");
       at.folder(at.backup_name() + ".tmp");
     },
     Expect::kKept, kSymbolicLinks},
    {"Folder", [](Arrangement& at) { at.folder(at.backup_name()); }, Expect::kKept},
    {"Fifo", [](Arrangement& at) { at.fifo(at.backup_name()); }, Expect::kKept, kPosix},
    {"Device", [](Arrangement& at) { at.device(at.backup_name()); }, Expect::kKept, kPosix | kRoot},
    {"ReadOnlyImage", [](Arrangement& at) { at.file(at.image_name, source_image(), 0444); }, Expect::kImageRefused,
     kPosix},
    // Room in the name for ".bak", but not for ".bak.tmp" (NAME_MAX is 255).
    {"LongestNameWithABackup", [](Arrangement& at) { at.image_name = std::string(247, 'n') + ".d88"; },
     Expect::kNewBackup, kPosix},
    {"FolderAtTheTemporaryName", [](Arrangement& at) { at.folder(at.backup_name() + ".tmp"); },
     Expect::kNewBackup},
    {"AnotherUsersTemporaryFileInAStickyFolder",
     [](Arrangement& at) {
       at.image();
       at.file(at.backup_name() + ".tmp", Bytes(4096, 0x5A), 0644, Arrangement::kOtherUser);
       at.this_folder(01777, Arrangement::kOtherUser);
     },
     Expect::kNewBackup, kPosix | kRoot},
    {"HeldOpenByAnotherProgram", [](Arrangement& at) { at.file(at.backup_name(), kOlder); }, Expect::kRefreshed,
     kWindows, 0, kPlain, "share"},
    {"HeldOpenByAProgramThatMayMoveIt", [](Arrangement& at) { at.file(at.backup_name(), kOlder); },
     Expect::kRefreshed, kWindows, 0, kPlain, "delete"},
    // Renamed over once the other program lets go.
    {"HardLinkHeldOpenForAMoment",
     [](Arrangement& at) {
       at.file("other.d88", kOlder);
       at.hard_link(at.backup_name(), "other.d88");
     },
     Expect::kReplaced, kWindows, 0, kPlain, "brief"},
    {"NoRoomForASecondCopy",
     [](Arrangement& at) {
       at.small_file_system();
       at.image();
       at.file(at.backup_name(), Bytes(153008, 0x5A));
     },
     Expect::kRefreshed, kPosix | kRoot},
};

class CliBackup : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const unsigned needs = GetParam().needs;
    if (runs_windows_program() && (needs & kSymbolicLinks) != 0) {
      GTEST_SKIP() << "Wine shows a Unix symbolic link as the file it points to: that the Windows program replaces "
                      "a link (a reparse point) rather than following it shows only on Windows";
    }
    if (runs_windows_program() && (needs & kPosix) != 0) GTEST_SKIP() << "needs the POSIX build of the tool";
    if (!runs_windows_program() && (needs & kWindows) != 0) GTEST_SKIP() << "needs the Windows program";
    if ((needs & kRoot) != 0 && geteuid() != 0) GTEST_SKIP() << "needs root";
    if ((GetParam().flags & kAsRoot) != 0 && runs_windows_program()) GTEST_SKIP() << "Windows has no root";
    umask(022);  // what a new file is given, less the image's own bits
    if (geteuid() == 0 && lchown(dir_.path().c_str(), ordinary_user().uid, ordinary_user().gid) != 0) {
      FAIL() << "cannot give the test's folder away";
    }
  }

  void TearDown() override {
#ifdef __linux__
    if (arrangement_.mounted) umount2(dir_.path().c_str(), MNT_DETACH);
#endif
    chmod(dir_.path().c_str(), 0755);  // so that it can be removed
  }

  void check(const Outcome& run, const Snapshot& before, const std::string& backup_slot) {
    const Case& row = GetParam();
    const std::string image = arrangement_.image_name;
    const std::string backup = arrangement_.backup_name();
    const Snapshot after = snapshot(dir_.path());
    const bool kept = row.expect == Expect::kKept || row.expect == Expect::kImageRefused;
    const bool windows_passed_over = runs_windows_program() && (row.flags & kWindowsPassesOver) != 0;

    if (row.expect == Expect::kImageRefused) {
      EXPECT_EQ(run.output, message(open_failed(image)));
      EXPECT_EQ(run.status, 0);
    } else {
      EXPECT_EQ(run.output, message(kept || windows_passed_over ? kDoneText : kBackedUpText + kDoneText));
      EXPECT_EQ(run.status, 0);
      EXPECT_TRUE(SameBytes(after.at(image).bytes, expected_widened(source_))) << "the image is not widened";
    }

    // Nothing else changes, and no file is left behind.
    for (const auto& [name, entry] : before) {
      if (name == image || name == backup) continue;
      if ((row.flags & kRemovesLeftover) != 0 && name == backup + ".tmp") {
        EXPECT_EQ(after.count(name), 0u) << "the leftover at the temporary name stays";
        continue;
      }
      ASSERT_EQ(after.count(name), 1u) << name << " is gone";
      EXPECT_EQ(after.at(name), entry) << name << " was changed";
    }
    for (const auto& [name, entry] : after) {
      EXPECT_TRUE(before.count(name) != 0 || name == backup) << name << " was left behind";
    }

    const bool had_one = before.count(backup) != 0;
    if (windows_passed_over) {
      // Still the image's other name.
      ASSERT_EQ(after.count(backup), 1u);
      EXPECT_EQ(after.at(backup).inode, before.at(backup).inode);
      return;
    }
    if (kept) {
      ASSERT_EQ(after.count(backup), had_one ? 1u : 0u);
      if (had_one) {
        EXPECT_EQ(after.at(backup), before.at(backup)) << "what stood at " << backup_slot << " was changed";
      }
      return;
    }
    ASSERT_EQ(after.count(backup), 1u) << "no backup";
    const Entry& made = after.at(backup);
    EXPECT_EQ(made.type, fs::file_type::regular) << "the backup is not a regular file: " << made;
    EXPECT_TRUE(SameBytes(made.bytes, source_)) << "the backup is not the original";
    struct stat status;
    ASSERT_EQ(lstat(arrangement_.path(backup).c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 1u) << "the backup shares its bytes with another name";
    if (!runs_windows_program()) {
      const bool as_root = (row.flags & kAsRoot) != 0;
      EXPECT_EQ(made.owner, as_root ? Arrangement::kOtherUser : ordinary_user().uid) << "the backup's owner";
      if (row.made_mode != 0) {
        EXPECT_EQ(made.mode, row.made_mode) << "the new backup's permissions";
      }
    }
    switch (row.expect) {
      case Expect::kNewBackup:
        EXPECT_FALSE(had_one);
        break;
      case Expect::kRefreshed:
        EXPECT_EQ(made.inode, before.at(backup).inode) << "replaced, not refreshed in place";
        EXPECT_EQ(made.mode, before.at(backup).mode) << "the backup's mode changed";
        break;
      case Expect::kReplaced:
        EXPECT_NE(made.inode, before.at(backup).inode) << "written through the name";
        break;
      default:
        break;
    }
  }

  TempDir dir_;
  Bytes source_ = source_image();
  Arrangement arrangement_{dir_, source_};
};

TEST_P(CliBackup, FollowsTheRouteThatWhatStandsAtTheNameAllows) {
  GetParam().arrange(arrangement_);
  if (!file_exists(arrangement_.path(arrangement_.image_name))) arrangement_.image();
  const Snapshot before = snapshot(dir_.path());
  RunOptions options;
  // Wine runs in the prefix of the user who made it; the Windows program
  // sees no Unix owners anyway.
  options.as_ordinary_user = !runs_windows_program() && (GetParam().flags & kAsRoot) == 0;
  options.wrapper = {"timeout", "60"};  // a fifo must never hold the run
  std::vector<std::string> arguments = {arrangement_.image_name};
  if (GetParam().hold != nullptr) {
    // The tool, by its Windows path, run by the program that holds the backup.
    std::string tool = "Z:" + tool_path();
    std::replace(tool.begin(), tool.end(), '/', '\\');
    options.program = {emulator(), (fs::path(tool_path()).parent_path() / "hold_open.exe").string(),
                       GetParam().hold, arrangement_.backup_name(), tool};
  }
  const Outcome run = run_tool(dir_, arguments, options);
  check(run, before, arrangement_.backup_name());
}

INSTANTIATE_TEST_SUITE_P(AtTheBackupName, CliBackup, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
