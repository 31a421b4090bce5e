// What only Windows itself shows of the Windows program, run natively beside
// the tests: paths that reach MAX_PATH, and paths on a share; and what
// Windows can put at the backup's name (a file another program holds open
// without sharing it, the read-only attribute, a directory junction, a
// symbolic link, another account's file). Under Wine, a case that needs
// what Wine lacks is skipped, saying what; the forge's Windows job runs
// them all.
#include "test_support.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::wstring wide(const std::string& utf8) { return native_path(utf8).wstring(); }

DWORD attributes(const std::string& path) { return GetFileAttributesW(wide(path).c_str()); }

// A link or a junction, not the file or folder it names.
bool is_link(const std::string& path) {
  const DWORD found = attributes(path);
  return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// `path` with backslashes, as a user types it on Windows.
std::string backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Paths whose image, or whose backup, is just short of MAX_PATH or reaches
// it: the program passes a path shorter than MAX_PATH as it is, and a longer
// one in the extended-length form, each name for itself.
struct Length {
  const char* name;
  std::size_t image;  // characters in the image's full path
};

class WindowsPaths : public ::testing::TestWithParam<Length> {
 protected:
  TempDir dir_;
  Bytes source_ = source_image();
};

TEST_P(WindowsPaths, WidenTheImageAndBackItUpOnEitherSideOfMaxPath) {
  const std::string folder = dir_ / std::string(120, 'f');
  fs::create_directory(native_path(folder));
  const std::size_t prefix = backslashed(folder).size() + 1;
  ASSERT_LT(prefix + 4, GetParam().image) << "the test's folder is too long for the case";
  const std::string image = folder + "/" + std::string(GetParam().image - prefix - 4, 'n') + ".d88";
  ASSERT_EQ(backslashed(image).size(), GetParam().image);
  write_file(image, source_);
  const Outcome run = run_tool(dir_, {backslashed(image)});
  EXPECT_EQ(run.output, message(kBackedUpText + kDoneText));
  EXPECT_TRUE(SameBytes(read_file(image), expected_widened(source_)));
  EXPECT_TRUE(SameBytes(read_file(image + ".bak"), source_));
}

INSTANTIATE_TEST_SUITE_P(Lengths, WindowsPaths,
                         ::testing::Values(Length{"BothShort", MAX_PATH - 5}, Length{"BackupReachesIt", MAX_PATH - 4},
                                           Length{"ImageJustShort", MAX_PATH - 1}, Length{"ImageReachesIt", MAX_PATH},
                                           Length{"BothPastIt", MAX_PATH + 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// The test's folder on the administrative share of its drive, as another
// machine on the network names it: \\localhost\C$\...
std::string on_the_share(const std::string& path) {
  const std::string local = backslashed(path);
  if (local.size() < 3 || local[1] != ':') return "";
  return "\\\\localhost\\" + local.substr(0, 1) + "$" + local.substr(2);
}

class WindowsShare : public ::testing::TestWithParam<std::size_t> {
 protected:
  TempDir dir_;
  Bytes source_ = source_image();
};

TEST_P(WindowsShare, WidensAnImageOnAShare) {
  const std::string share = on_the_share(dir_.path());
  IMGWIDEN_SKIP_WITHOUT_WINDOWS(!share.empty() && attributes(share) != INVALID_FILE_ATTRIBUTES,
                                "the share \\\\localhost\\C$ needs the Server service and an administrator",
                                "Windows' administrative shares: \\\\localhost\\C$ names nothing");
  // Folders enough for a path of the length asked for.
  std::string folder = dir_.path();
  while (on_the_share(folder).size() + 20 < GetParam()) {
    folder += "/" + std::string(std::min<std::size_t>(100, GetParam() - on_the_share(folder).size() - 20), 's');
  }
  fs::create_directories(native_path(folder));
  write_file(folder + "/disk.d88", source_);
  const Outcome run = run_tool(dir_, {on_the_share(folder) + "\\disk.d88"});
  EXPECT_EQ(run.output, message(kBackedUpText + kDoneText));
  EXPECT_TRUE(SameBytes(read_file(folder + "/disk.d88"), expected_widened(source_)));
  EXPECT_TRUE(SameBytes(read_file(folder + "/disk.d88.bak"), source_));
}

INSTANTIATE_TEST_SUITE_P(Lengths, WindowsShare, ::testing::Values(std::size_t{0}, std::size_t{MAX_PATH + 100}),
                         [](const auto& info) { return info.param == 0 ? std::string("Short") : std::string("PastMaxPath"); });

// What Windows can put at <image>.bak, and what the run must leave there.
enum class Expect {
  kKept,          // exactly what stood there, and the image widened without a backup
  kReplaced,      // a plain file holding the original, and what stood there untouched
  kImageRefused,  // the image cannot be opened: nothing changes
};

class WindowsBackup;

struct Case {
  const char* name;
  void (*arrange)(WindowsBackup&);
  Expect expect;
  const char* hold = nullptr;  // how hold_open holds the backup while the tool runs
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

class WindowsBackup : public ::testing::TestWithParam<Case> {
 public:
  std::string image() const { return dir_ / "disk.d88"; }
  std::string backup() const { return dir_ / "disk.d88.bak"; }
  std::string other() const { return dir_ / "other.d88"; }
  std::string folder() const { return dir_ / "folder"; }
  std::string nothing() const { return dir_ / "gone.d88"; }

  void older_backup() { write_file(backup(), older_); }
  void read_only(const std::string& path) { ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY)); }
  // The attribute stops every account on Windows.
  void read_only_image() {
    read_only(image());
    const HANDLE opened = CreateFileW(wide(image()).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
    IMGWIDEN_SKIP_WITHOUT_WINDOWS(opened == INVALID_HANDLE_VALUE, "the read-only attribute stops no write on this machine",
                                  "a read-only attribute that stops root: it keeps the attribute as the file's Unix mode, "
                                  "which root writes through");
  }
  void folder_with_a_file() {
    fs::create_directory(native_path(folder()));
    write_file(folder() + "/kept.d88", older_);
  }
  void symbolic_link(const std::string& target, bool directory) {
    const DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // The target as a user gives it, a plain full path.
    const std::wstring to = fs::u8path(backslashed(target)).wstring();
    const bool made = CreateSymbolicLinkW(wide(backup()).c_str(), to.c_str(), flags) != 0;
    IMGWIDEN_SKIP_WITHOUT_WINDOWS(made && is_link(backup()), "a symbolic link needs an administrator or developer mode",
                                  "symbolic links: its CreateSymbolicLinkW makes none, and says it did");
  }
  void junction() {
    RunOptions quiet;
    const Outcome made = run_command_line(dir_, "cmd /d /c mklink /J disk.d88.bak folder", quiet);
    IMGWIDEN_SKIP_WITHOUT_WINDOWS(made.status == 0 && is_link(backup()), "a junction needs cmd's mklink: " + made.output,
                                  "directory junctions: its cmd's mklink /J makes none");
  }
  // Owned by SYSTEM, which alone may write it; everyone may read it.
  void another_accounts_backup() {
    older_backup();
    const std::string name = backslashed(backup());
    const Outcome owner = run_command_line(dir_, "icacls \"" + name + "\" /setowner *S-1-5-18");
    const Outcome access = run_command_line(dir_, "icacls \"" + name + "\" /inheritance:r /grant:r *S-1-5-18:F *S-1-1-0:R");
    // Wine's icacls changes nothing, and says it did.
    const char* wine_lacks = "other accounts and access lists: its icacls changes no owner nor access, and any file "
                             "may be written";
    IMGWIDEN_SKIP_WITHOUT_WINDOWS(owner.status == 0 && access.status == 0,
                                  "giving a file to another account needs icacls and an administrator: " + owner.output +
                                      access.output,
                                  wine_lacks);
    const HANDLE refused = CreateFileW(wide(backup()).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (refused != INVALID_HANDLE_VALUE) CloseHandle(refused);
    IMGWIDEN_SKIP_WITHOUT_WINDOWS(refused == INVALID_HANDLE_VALUE, "the tests' account may write any file, as SYSTEM may",
                                  wine_lacks);
  }

 protected:
  TempDir dir_;
  Bytes source_ = source_image();
  Bytes older_ = Bytes(200000, 0x5A);
};

const Case kCases[] = {
    {"HeldOpenWithoutSharing", [](WindowsBackup& at) { at.older_backup(); }, Expect::kKept, "alone"},
    {"ReadOnlyAttribute",
     [](WindowsBackup& at) {
       at.older_backup();
       at.read_only(at.backup());
     },
     Expect::kKept},
    {"ReadOnlyImage", [](WindowsBackup& at) { at.read_only_image(); }, Expect::kImageRefused},
    {"JunctionToAFolder",
     [](WindowsBackup& at) {
       at.folder_with_a_file();
       at.junction();
     },
     Expect::kKept},
    {"SymbolicLinkToAFolder",
     [](WindowsBackup& at) {
       at.folder_with_a_file();
       at.symbolic_link(at.folder(), true);
     },
     Expect::kKept},
    {"SymbolicLinkToTheImage", [](WindowsBackup& at) { at.symbolic_link(at.image(), false); }, Expect::kReplaced},
    {"SymbolicLinkToAnotherFile",
     [](WindowsBackup& at) {
       write_file(at.other(), Bytes(200000, 0x5A));
       at.symbolic_link(at.other(), false);
     },
     Expect::kReplaced},
    {"SymbolicLinkToNothing", [](WindowsBackup& at) { at.symbolic_link(at.nothing(), false); },
     Expect::kReplaced},
    {"AnotherAccountsFile", [](WindowsBackup& at) { at.another_accounts_backup(); }, Expect::kKept},
};

// Every file and link under a folder, with its bytes and attributes, links
// not followed.
std::map<std::string, std::pair<unsigned long, Bytes>> snapshot(const std::string& top) {
  std::map<std::string, std::pair<unsigned long, Bytes>> files;
  for (const auto& [path, found] : entries_under(top)) {
    Bytes bytes;
    if ((found & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) bytes = read_file(top + "/" + path);
    files[path] = {found & ~static_cast<unsigned long>(FILE_ATTRIBUTE_ARCHIVE), bytes};
  }
  return files;
}

TEST_P(WindowsBackup, LeavesAtTheBackupNameWhatWindowsAllows) {
  write_file(image(), source_);
  GetParam().arrange(*this);
  if (HasFatalFailure() || IsSkipped()) return;
  const auto before = snapshot(dir_.path());
  RunOptions options;
  if (GetParam().hold != nullptr) {
    options.program = beside_tool("hold_open.exe");
    options.program.insert(options.program.end(), {GetParam().hold, backup(), in_asked_code_page(tool_path())});
  }
  const Outcome run = run_tool(dir_, {"disk.d88"}, options);
  const auto after = snapshot(dir_.path());
  EXPECT_EQ(run.status, 0);
  const Expect expect = GetParam().expect;
  if (expect == Expect::kImageRefused) {
    EXPECT_EQ(run.output, message(open_failed("disk.d88")));
    EXPECT_EQ(after, before);
    return;
  }
  EXPECT_EQ(run.output, message(expect == Expect::kKept ? kDoneText : kBackedUpText + kDoneText));
  EXPECT_TRUE(SameBytes(after.at("disk.d88").second, expected_widened(source_)));
  for (const auto& [name, entry] : before) {
    if (name == "disk.d88" || (name == "disk.d88.bak" && expect == Expect::kReplaced)) continue;
    ASSERT_EQ(after.count(name), 1u) << name << " is gone";
    EXPECT_EQ(after.at(name), entry) << name << " changed";
  }
  for (const auto& [name, entry] : after) EXPECT_EQ(before.count(name), 1u) << name << " was left behind";
  if (expect == Expect::kReplaced) {
    ASSERT_EQ(after.count("disk.d88.bak"), 1u);
    EXPECT_EQ(after.at("disk.d88.bak").first & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY), 0u)
        << "the backup is still a link";
    EXPECT_TRUE(SameBytes(after.at("disk.d88.bak").second, source_));
  }
}

INSTANTIATE_TEST_SUITE_P(AtTheBackupName, WindowsBackup, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
