// What only Windows itself shows of the Windows program, run natively beside
// the tests: paths that reach MAX_PATH, and paths on a share; what Windows
// can put at the backup's name that Wine cannot (a file another program
// holds open without sharing it, the read-only attribute, a directory
// junction, a symbolic link, another account's file); and the package's
// batch files in the real cmd with the real fc, and the guide's lines that
// run them at a command prompt and in PowerShell.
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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

std::wstring wide(const std::string& utf8) { return native_path(utf8).wstring(); }

DWORD attributes(const std::string& path) { return GetFileAttributesW(wide(path).c_str()); }

// `path` with backslashes, as a user types it on Windows.
std::string backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The bytes of `utf8` in the code page of a console (932 or 437), for what
// cmd writes; "?" for what that code page lacks.
std::string in_console_code_page(const std::string& utf8, UINT code_page) {
  const std::wstring text = fs::u8path(utf8).wstring();
  const int length = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), &bytes[0], length, nullptr, nullptr);
  return bytes;
}

std::string without_carriage_returns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

Names names_in(const std::string& folder) {
  Names names;
  for (const auto& entry : fs::directory_iterator(native_path(folder))) names.push_back(entry.path().filename().u8string());
  std::sort(names.begin(), names.end());
  return names;
}

bool japanese() {
  const char* asked = std::getenv("IMGWIDEN_CODE_PAGE");
  return asked != nullptr && std::string(asked) == "932";
}

// The code page of a console on a Windows of the language asked for: 932 on
// a Japanese one, 437 on an English one.
UINT console_code_page() { return japanese() ? 932 : 437; }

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
  IMGWIDEN_SKIP_WITHOUT(!share.empty() && attributes(share) != INVALID_FILE_ATTRIBUTES,
                        "the share \\\\localhost\\C$ needs the Server service and an administrator");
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
  void folder_with_a_file() {
    fs::create_directory(native_path(folder()));
    write_file(folder() + "/kept.d88", older_);
  }
  void symbolic_link(const std::string& target, bool directory) {
    const DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // The target as a user gives it, a plain full path.
    const std::wstring to = fs::u8path(backslashed(target)).wstring();
    IMGWIDEN_SKIP_WITHOUT(CreateSymbolicLinkW(wide(backup()).c_str(), to.c_str(), flags),
                          "a symbolic link needs an administrator or developer mode");
  }
  void junction() {
    RunOptions quiet;
    const Outcome made = run_command_line(dir_, "cmd /d /c mklink /J disk.d88.bak folder", quiet);
    IMGWIDEN_SKIP_WITHOUT(made.status == 0, "a junction needs cmd's mklink: " + made.output);
  }
  // Owned by SYSTEM, which alone may write it; everyone may read it.
  void another_accounts_backup() {
    older_backup();
    const std::string name = backslashed(backup());
    const Outcome owner = run_command_line(dir_, "icacls \"" + name + "\" /setowner *S-1-5-18");
    const Outcome access = run_command_line(dir_, "icacls \"" + name + "\" /inheritance:r /grant:r *S-1-5-18:F *S-1-1-0:R");
    IMGWIDEN_SKIP_WITHOUT(owner.status == 0 && access.status == 0,
                          "giving a file to another account needs icacls and an administrator: " + owner.output + access.output);
    const HANDLE refused = CreateFileW(wide(backup()).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (refused != INVALID_HANDLE_VALUE) CloseHandle(refused);
    IMGWIDEN_SKIP_WITHOUT(refused == INVALID_HANDLE_VALUE, "the tests' account may write any file, as SYSTEM may");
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
    {"ReadOnlyImage", [](WindowsBackup& at) { at.read_only(at.image()); }, Expect::kImageRefused},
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

std::string source_text(const std::string& name) {
  const Bytes bytes = read_file(std::string(IMGWIDEN_SOURCE_DIR) + "/" + name);
  return std::string(bytes.begin(), bytes.end());
}

// The guide's example that starts with `first`: its indented lines.
std::vector<std::string> example(const std::string& first) {
  std::istringstream lines(source_text("guide/en.txt"));
  std::vector<std::string> found;
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (found.empty() && line != "  " + first) continue;
    if (line.rfind("  ", 0) != 0) break;
    found.push_back(line.substr(2));
  }
  return found;
}

// `text` as PowerShell's -EncodedCommand takes it: UTF-16LE, in base64.
std::string encoded_command(const std::string& text) {
  const std::wstring units = fs::u8path(text).wstring();
  std::string bytes;
  for (wchar_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    unsigned group = static_cast<unsigned char>(bytes[at]) << 16;
    if (at + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (at + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[at + 2]);
    encoded += kDigits[(group >> 18) & 63];
    encoded += kDigits[(group >> 12) & 63];
    encoded += at + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    encoded += at + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return encoded;
}

// The Windows package as a user extracts it: the program with the batch
// files beside it, and a folder of disks with a Japanese name and a space in
// it, given to a batch file as Explorer gives a dropped folder: in a console
// of the language asked for (chcp, which picks the batch files' words), each
// key its pauses wait for pressed. Windows' own fc compares the images with
// their widened backups. The output is what cmd writes in the console's
// code page, and the program in Shift-JIS.
class WindowsBatchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(native_path(in_asked_code_page(tool_path())), native_path(package_ / "imgwiden.exe"));
    for (const char* batch : {"widen.bat", "put-back.bat"}) {
      fs::copy_file(native_path(std::string(IMGWIDEN_SOURCE_DIR) + "/src/" + batch), native_path(package_ / batch));
    }
    fs::create_directory(native_path(disks_));
  }

  RunOptions keys() const {
    RunOptions options;
    options.input = "\r\n\r\n\r\n";
    // put-back.bat compares in a folder of its own in %TEMP%.
    options.environment = {{"TEMP", backslashed(temporary_.path())}, {"TMP", backslashed(temporary_.path())}};
    return options;
  }

  Outcome dropped(const std::string& batch, const std::string& folder) const {
    const std::string line = "cmd /d /s /c \"chcp " + std::to_string(console_code_page()) + " >nul & \"" +
                             backslashed(package_ / batch) + "\" \"" + backslashed(folder) + "\"\"";
    Outcome run = run_command_line(package_, line, keys());
    run.output = without_carriage_returns(run.output);
    return run;
  }

  // In the console's code page: the words of the batch file's language.
  std::string said(const std::string& english, const std::string& japanese_words) const {
    return japanese() ? in_console_code_page(japanese_words, 932) : english;
  }

  TempDir package_;
  TempDir top_;
  TempDir temporary_;
  std::string disks_ = top_ / "ディスク 1988";
};

TEST_F(WindowsBatchFiles, WidenADroppedFolderNamingEachImageAndEndWithTotals) {
  const Bytes source = source_image();
  const Names images = {"文書 01.d88", "UPPER.D88", "100% & ^!.d88"};
  for (const std::string& name : images) write_file(disks_ + "/" + name, source);
  write_file(disks_ + "/short.d88", Bytes(1000, 0x5A));
  write_file(disks_ + "/done.d88", expected_widened(source));
  write_file(disks_ + "/UPPER.D88.bak", Bytes(153008, 0x33));
  write_file(disks_ + "/notes.txt", Bytes(10, 'n'));
  const Outcome first = dropped("widen.bat", disks_);
  EXPECT_EQ(first.output.find(said("Widening replaces these older backups:\n  UPPER.D88.bak\n",
                                   "拡張すると、次の古いバックアップを置き換えます。\n  UPPER.D88.bak\n")),
            0u)
      << first.output;
  const std::string done = shift_jis("ファイルをバックアップしました。\n35-40番トラックを追加しました。") + "\n";
  const std::string refused = shift_jis("ファイルサイズが、153008　バイトではないので、処理を中止しました\n") + "\n";
  for (const std::string& name : images) {
    EXPECT_NE(first.output.find(in_console_code_page(name, console_code_page()) + "\n" + done), std::string::npos)
        << name << " in\n" << first.output;
  }
  for (const char* name : {"short.d88", "done.d88"}) {
    EXPECT_NE(first.output.find(std::string(name) + "\n" + refused), std::string::npos) << name << " in\n" << first.output;
  }
  EXPECT_NE(first.output.find(said("Widened: 3, already widened: 1, not widened: 1.\n",
                                   "拡張した: 3 件、拡張済み: 1 件、拡張できなかった: 1 件\n")),
            std::string::npos)
      << first.output;
  EXPECT_EQ(first.output.find("notes.txt"), std::string::npos) << "only .d88 images are taken";
  for (const std::string& name : images) {
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + name), expected_widened(source))) << name;
    EXPECT_TRUE(SameBytes(read_file(disks_ + "/" + name + ".bak"), source)) << name;
  }
  const Outcome second = dropped("widen.bat", disks_);
  EXPECT_NE(second.output.find(said("Widened: 0, already widened: 4, not widened: 1.",
                                    "拡張した: 0 件、拡張済み: 4 件、拡張できなかった: 1 件")),
            std::string::npos)
      << second.output;
  EXPECT_EQ(package_.entries(), Names({"imgwiden.exe", "put-back.bat", "widen.bat"})) << "nothing is left beside the program";
}

// A stick after a year: only an image that is exactly its backup widened is
// put back, whatever its name; the backups stay.
TEST_F(WindowsBatchFiles, PutBackOnlyAnImageThatIsExactlyItsBackupWidened) {
  struct Row {
    std::string name;
    bool put_back;
  };
  const std::vector<Row> rows = {{"exact.d88", true}, {"UPPER.D88", true}, {"b c 日本語.d88", true},
                                 {"edited.d88", false}, {"same.d88", false}, {"alone.d88", false}};
  std::map<std::string, Bytes> files;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Bytes original = source_image();
    original[0x400 + i] ^= 0xA5;
    Bytes image = rows[i].name == "same.d88" ? original : expected_widened(original);
    if (rows[i].name == "edited.d88") image[153008 + 0x200] ^= 0x5A;  // a sector of track 35
    files[rows[i].name] = image;
    if (rows[i].name != "alone.d88") files[rows[i].name + ".bak"] = original;
  }
  for (const auto& [name, bytes] : files) write_file(disks_ + "/" + name, bytes);
  const Outcome run = dropped("put-back.bat", disks_);
  EXPECT_NE(run.output.find(said("Put back: 3, left as they are: 1, the same as their backups: 1, without a backup: 1, "
                                 "not written: 0.\n",
                                 "元に戻した: 3 件、そのまま: 1 件、すでに同じ: 1 件、バックアップなし: 1 件、書き込めなかった: 0 件\n")),
            std::string::npos)
      << run.output;
  for (const Row& row : rows) {
    const Bytes now = read_file(disks_ + "/" + row.name);
    EXPECT_TRUE(SameBytes(now, row.put_back ? files.at(row.name + ".bak") : files.at(row.name))) << row.name;
  }
  Names names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  EXPECT_EQ(names_in(disks_), names) << "the backups kept, and nothing more";
  EXPECT_EQ(temporary_.entries(), Names()) << "its copies compared in a folder of its own in %TEMP%, now gone";
}

// The guide's lines, with this machine's folders in place of the guide's:
// typed at a command prompt (cmd reading them from its input), and run in
// PowerShell.
TEST_F(WindowsBatchFiles, RunFromTheGuidesLinesAtACommandPromptAndInPowerShell) {
  const Bytes source = source_image();
  const std::string disks = top_ / "my disks";
  fs::create_directory(native_path(disks));
  write_file(disks + "/disk.d88", source);
  const std::vector<std::string> widen = example("C:\\imgwiden\\widen.bat \"E:\\my disks\"");
  const std::vector<std::string> put_back = example("C:\\imgwiden\\put-back.bat \"E:\\my disks\"");
  ASSERT_EQ(widen.size(), 1u) << "the guide's command-prompt line for widen.bat";
  ASSERT_EQ(put_back.size(), 2u) << "the guide's command-prompt and PowerShell lines for put-back.bat";
  const std::vector<std::string> powershell_widen = example("& C:\\imgwiden\\widen.bat \"E:\\my disks\"");
  ASSERT_EQ(powershell_widen.size(), 1u) << "the guide's PowerShell line for widen.bat";
  struct Typed {
    std::string line;
    bool powershell;
    bool widens;
  };
  for (const Typed& typed : {Typed{widen[0], false, true}, Typed{put_back[0], false, false},
                             Typed{powershell_widen[0], true, true}, Typed{put_back[1], true, false}}) {
    SCOPED_TRACE(typed.line);
    std::string line = typed.line;
    line.replace(line.find("C:\\imgwiden"), 11, backslashed(package_.path()));
    line.replace(line.find("E:\\my disks"), 11, backslashed(disks));
    RunOptions options = keys();
    Outcome run;
    if (typed.powershell) {
      // A PowerShell window has the console code page of the system's language too.
      const std::string typed_in_a_window = "chcp.com " + std::to_string(console_code_page()) + " > $null; " + line;
      run = run_command_line(package_, "powershell -NoLogo -NoProfile -NonInteractive -EncodedCommand " +
                                           encoded_command(typed_in_a_window), options);
    } else {
      options.input = line + "\r\n" + options.input;
      run = run_command_line(package_, "cmd /d /k \"chcp " + std::to_string(console_code_page()) + " >nul\"", options);
    }
    EXPECT_TRUE(SameBytes(read_file(disks + "/disk.d88"), typed.widens ? expected_widened(source) : source)) << run.output;
    EXPECT_NE(run.output.find(said(typed.widens ? "Widened: 1," : "Put back: 1,",
                                   typed.widens ? "拡張した: 1 件" : "元に戻した: 1 件")),
              std::string::npos)
        << run.output;
  }
}

}  // namespace
