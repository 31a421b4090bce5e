// What only Windows itself shows of the Windows programs, run natively
// beside the tests: paths that reach MAX_PATH, and paths on a share; what
// Windows can put at the backup's name (a file another program holds open
// without sharing it, the read-only attribute, a directory junction, a
// symbolic link, another account's file); and the folder commands in a
// console of their own, as Explorer runs one a folder is dropped on (it
// asks there, with its output in a file, and waits for a key before its
// window closes), beside a junction and a hidden folder, and from the
// guides' PowerShell lines. Under Wine, a case that needs what Wine lacks is
// skipped, saying what; the forge's Windows job runs them all.
#include "stick.h"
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
#include <chrono>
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

// ---- The folder commands

// A program started in a console of its own, as Explorer starts one a
// folder is dropped on: what its console shows is read, and keys are typed
// into it, through the console itself, attached for each look.
class OwnConsole {
 public:
  // `command_line` in `dir`; its standard output to `output`, where given.
  OwnConsole(const TempDir& dir, const std::wstring& command_line, const std::string& output = "") {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!output.empty()) {
      output_ = CreateFileW(wide(output).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
      if (output_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make " + output);
      startup.dwFlags |= STARTF_USESTDHANDLES;
      startup.hStdOutput = output_;
      startup.hStdError = output_;
      startup.hStdInput = nullptr;
    }
    std::wstring line = command_line;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, !output.empty(), CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, wide(dir.path()).c_str(), &startup, &process_)) {
      throw std::runtime_error("cannot start the program in a console of its own");
    }
  }
  ~OwnConsole() {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
  }

  // Whether the program's console is there to be read. Windows makes it as
  // it starts the program; Wine gives none that another program may attach
  // to (AttachConsole fails with ERROR_INVALID_HANDLE), which one try shows.
  bool readable() {
    if (under_wine()) return with_console([](HANDLE, HANDLE) { return true; });
    return shows(L"");
  }

  // Waits until the console shows `text`, or the program ends; the deadline
  // only names what never happened.
  bool shows(const std::wstring& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
      if (with_console([&](HANDLE screen, HANDLE) { return screen_text(screen).find(text) != std::wstring::npos; })) {
        return true;
      }
      if (WaitForSingleObject(process_.hProcess, 50) == WAIT_OBJECT_0) return false;
    }
    ADD_FAILURE() << "the console never showed what was waited for";
    return false;
  }

  // Types `keys` into the console's input, each a key pressed and let go.
  void type(const std::wstring& keys) {
    with_console([&](HANDLE, HANDLE input) {
      std::vector<INPUT_RECORD> records;
      for (wchar_t key : keys) {
        for (BOOL down : {TRUE, FALSE}) {
          INPUT_RECORD record = {};
          record.EventType = KEY_EVENT;
          record.Event.KeyEvent.bKeyDown = down;
          record.Event.KeyEvent.wRepeatCount = 1;
          record.Event.KeyEvent.wVirtualKeyCode = key == L'\r' ? VK_RETURN : static_cast<WORD>(VkKeyScanW(key) & 0xFF);
          record.Event.KeyEvent.uChar.UnicodeChar = key;
          records.push_back(record);
        }
      }
      DWORD written = 0;
      return WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written) != 0;
    });
  }

  // The program's status once it has ended; -1 if it keeps running past the
  // deadline, which only names what never happened.
  int status() {
    if (WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
  }
  bool running() { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

 private:
  // Runs `use` with the program's console attached in place of the tests'
  // own, which is given back afterwards.
  template <typename Use>
  bool with_console(Use use) {
    FreeConsole();
    bool done = false;
    if (AttachConsole(process_.dwProcessId)) {
      const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
      const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
      if (screen != INVALID_HANDLE_VALUE && input != INVALID_HANDLE_VALUE) done = use(screen, input);
      if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
      if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
      FreeConsole();
    }
    AttachConsole(ATTACH_PARENT_PROCESS);
    return done;
  }

  static std::wstring screen_text(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) return L"";
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwCursorPosition.Y + 1);
    std::wstring text(cells, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, &text[0], cells, COORD{0, 0}, &read);
    text.resize(read);
    // Lines joined, as the program wrote them before the console wrapped them.
    std::wstring joined;
    for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(info.dwSize.X)) {
      std::wstring row = text.substr(at, static_cast<std::size_t>(info.dwSize.X));
      const bool full = row.find_last_not_of(L' ') == row.size() - 1;
      if (!full) row.erase(row.find_last_not_of(L' ') + 1);
      joined += row + (full ? L"" : L"\n");
    }
    return joined;
  }

  PROCESS_INFORMATION process_ = {};
  HANDLE output_ = INVALID_HANDLE_VALUE;
};

std::wstring quoted(const std::string& utf8) { return L"\"" + wide(utf8) + L"\""; }

// A file with the folders it is in.
void put(const std::string& path, const Bytes& bytes) {
  fs::create_directories(native_path(path).parent_path());
  write_file(path, bytes);
}
std::wstring program(const std::string& name) { return quoted(in_asked_code_page(folder_command(name).back())); }

// The words the test waits for on the console, in the language of the
// system's user interface.
bool japanese_interface() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }
std::wstring press_a_key() {
  return wide(japanese_interface() ? "このウィンドウを閉じるには、何かキーを押してください。" : "Press any key to close this window.");
}

class WindowsFolderCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    put(dir_ / "disks/disk.d88", source_);
    // Wine gives a console of a program's own to no other process.
    OwnConsole probe(dir_, L"cmd /d /c pause");
    IMGWIDEN_SKIP_WITHOUT_WINDOWS(probe.readable(), "the tests cannot attach to a program's console",
                                  "a console of a program's own that another program may attach to and read");
  }

  TempDir dir_;
  Bytes source_ = source_image();
};

// Dropped on the program in Explorer: it runs in a console of its own, and
// before that console closes it waits for a key.
TEST_F(WindowsFolderCommands, InAConsoleOfItsOwnWaitForAKeyBeforeTheWindowCloses) {
  OwnConsole dropped(dir_, program("imgwiden-folder") + L" " + quoted(dir_ / "disks"));
  ASSERT_TRUE(dropped.shows(press_a_key())) << "it ended without waiting";
  EXPECT_TRUE(dropped.running());
  EXPECT_TRUE(SameBytes(read_file(dir_ / "disks/disk.d88"), expected_widened(source_)));
  dropped.type(L" ");
  EXPECT_EQ(dropped.status(), 0);
}

// From a prompt, which shares the console, it ends as it finishes.
TEST_F(WindowsFolderCommands, FromAPromptEndWithoutWaiting) {
  OwnConsole prompt(dir_, L"cmd /d /c " + program("imgwiden-folder") + L" " + quoted(dir_ / "disks"));
  EXPECT_EQ(prompt.status(), 0) << "it waited, or failed";
  EXPECT_TRUE(SameBytes(read_file(dir_ / "disks/disk.d88"), expected_widened(source_)));
}

// Its output in a file, it asks on the console all the same, and the
// answer comes from there.
TEST_F(WindowsFolderCommands, AskOnTheConsoleWithTheOutputInAFile) {
  write_file(dir_ / "disks/disk.d88.bak", Bytes(153008, 0x11));
  OwnConsole asked(dir_, program("imgwiden-folder") + L" " + quoted(dir_ / "disks"), dir_ / "log.txt");
  ASSERT_TRUE(asked.shows(L"Enter")) << "nothing was asked on the console";
  asked.type(L"y\r");
  ASSERT_TRUE(asked.shows(press_a_key()));
  asked.type(L" ");
  EXPECT_EQ(asked.status(), 0);
  EXPECT_TRUE(SameBytes(read_file(dir_ / "disks/disk.d88"), expected_widened(source_)));
  EXPECT_TRUE(SameBytes(read_file(dir_ / "disks/disk.d88.bak"), source_));
  const Bytes log = read_file(dir_ / "log.txt");
  EXPECT_NE(std::string(log.begin(), log.end()).find("disk.d88.bak"), std::string::npos) << "the log names no older backup";
}

// What Windows hides or links in a folder is no disk of the user's: a hidden
// file is no image, a hidden folder (the recycle bin) is not walked, and a
// junction is not followed (it may lead back up, or off the stick).
class WindowsFolderWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    put(dir_ / "disks/a.d88", source_image());
    put(dir_ / "outside/b.d88", source_image());
  }
  void expect_only_a_widened(const std::vector<std::string>& left) {
    RunOptions options;
    options.program = folder_command("imgwiden-folder");
    const Outcome run = run_tool(dir_, {"disks"}, options);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(SameBytes(read_file(dir_ / "disks/a.d88"), expected_widened(source_image())));
    for (const std::string& name : left) {
      EXPECT_TRUE(SameBytes(read_file(dir_ / name), source_image())) << name << " was taken for an image";
    }
    EXPECT_EQ(totals_of(run.output), (std::vector<int>{1, 0, 0}));
  }

  TempDir dir_;
};

TEST_F(WindowsFolderWalk, TakesNothingHidden) {
  put(dir_ / "disks/hidden.d88", source_image());
  put(dir_ / "disks/$RECYCLE.BIN/trashed.d88", source_image());
  const bool hidden = SetFileAttributesW(wide(dir_ / "disks/hidden.d88").c_str(), FILE_ATTRIBUTE_HIDDEN) &&
                      SetFileAttributesW(wide(dir_ / "disks/$RECYCLE.BIN").c_str(),
                                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) &&
                      (attributes(dir_ / "disks/hidden.d88") & FILE_ATTRIBUTE_HIDDEN) != 0 &&
                      (attributes(dir_ / "disks/$RECYCLE.BIN") & FILE_ATTRIBUTE_HIDDEN) != 0;
  IMGWIDEN_SKIP_WITHOUT_WINDOWS(hidden, "the hidden attribute is not kept here",
                                "the hidden attribute on this file system (it keeps it in an extended attribute)");
  expect_only_a_widened({"disks/hidden.d88", "disks/$RECYCLE.BIN/trashed.d88"});
}

TEST_F(WindowsFolderWalk, FollowsNoJunction) {
  const Outcome made = run_command_line(dir_, "cmd /d /c mklink /J disks\\linked outside");
  IMGWIDEN_SKIP_WITHOUT_WINDOWS(made.status == 0 && is_link(dir_ / "disks/linked"), "a junction needs cmd's mklink",
                                "directory junctions: its cmd's mklink /J makes none");
  expect_only_a_widened({"outside/b.d88"});
}

// The guides' lines in PowerShell, as typed there: a folder widened, the
// older backups replaced when told to, and the originals put back.
TEST(WindowsGuideLines, RunInPowerShellAsTyped) {
  const Outcome found = run_command_line(TempDir(), "powershell -NoProfile -Command exit 7");
  IMGWIDEN_SKIP_WITHOUT_WINDOWS(found.status == 7, "PowerShell is not on this machine", "PowerShell");
  TempDir dir;
  const std::string folder = dir / "my disks";
  put(folder + "/disk.d88", source_image());
  write_file(folder + "/old.d88", source_image());
  write_file(folder + "/old.d88.bak", Bytes(153008, 0x11));
  const std::string programs = backslashed(fs::path(folder_command("imgwiden-folder").back()).parent_path().u8string());
  const auto line = [&](const std::string& typed) {
    return run_command_line(dir, "powershell -NoProfile -Command \"" + typed + "\"");
  };
  const Outcome first = line(programs + "\\imgwiden-folder.exe '" + backslashed(folder) + "'");
  EXPECT_EQ(first.status, 1) << "nobody was asked, so old.d88 is left: " << first.output;
  const Outcome replaced = line(programs + "\\imgwiden-folder.exe --replace-older-backups '" + backslashed(folder) + "'");
  EXPECT_EQ(replaced.status, 0) << replaced.output;
  EXPECT_TRUE(SameBytes(read_file(folder + "/old.d88.bak"), source_image()));
  const Outcome put_back = line(programs + "\\imgwiden-put-back.exe '" + backslashed(folder) + "'");
  EXPECT_EQ(put_back.status, 0) << put_back.output;
  for (const char* image : {"/disk.d88", "/old.d88"}) EXPECT_TRUE(SameBytes(read_file(folder + image), source_image()));
}

}  // namespace
