// The folder commands as a user runs them on a stick used for a year
// (tests/folder-cases.tsv): imgwiden-folder widening every image, never one
// without its whole backup, asking before it replaces an older backup that
// holds other bytes (on the terminal, even with its output piped to a log;
// with nobody to ask, leaving those images); imgwiden-put-back putting back
// only what loses nothing. Then every word they say, once, in each language,
// and their output: one encoding for the whole stream, and a closed output
// that changes nothing. The same tests run against the Windows programs
// under Wine and the ARM programs under qemu.
#include "stick.h"
#include "test_support.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace {

bool posix_program() { return !runs_windows_program(); }

// Whether the tests can give a program a terminal: the POSIX test support
// makes pseudo-terminals, and runs a Windows program under Wine on one. The
// tests as a Windows program have none to give; windows_test.cpp gives the
// programs a console of their own instead.
#ifdef _WIN32
constexpr bool kTerminalsHere = false;
#else
constexpr bool kTerminalsHere = true;
#endif
#define SKIP_WITHOUT_TERMINALS() \
  if (!kTerminalsHere) GTEST_SKIP() << "the tests as a Windows program give no terminal: windows_test.cpp gives a console"

// The environment of a run in `language` ("en" or "ja") on a POSIX system.
// The Windows programs speak the language of the system's user interface,
// which their leg sets.
std::vector<std::pair<std::string, std::string>> locale(const std::string& language) {
  if (language == "ja") return {{"LANG", "ja_JP.UTF-8"}};
  return {{"LC_ALL", "C"}};
}

// What the Windows programs are given by the system they run on: the code
// page their captured output is in, and whether they speak Japanese.
std::string windows_gives(const std::string& what) {
  static std::map<std::string, std::string> answers;
  if (answers.count(what) == 0) {
    TempDir dir;
    RunOptions options;
    options.program = beside_tool("show_code_page.exe");
    std::string said = run_tool(dir, {what}, options).output;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    answers[what] = said;
  }
  return answers[what];
}

// The languages a test can run the programs in here.
std::vector<std::string> languages() {
  if (posix_program()) return {"en", "ja"};
  return {windows_gives("japanese") == "1" ? "ja" : "en"};
}

class FolderRun {
 public:
  // Runs `program` (imgwiden-folder or imgwiden-put-back) in `dir`.
  static Outcome run(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                     RunOptions options = {}, const std::string& language = "en") {
    options.program = folder_command(program);
    // Wine takes the Windows programs' language and code page from the
    // locale their leg runs in.
    if (posix_program()) {
      options.unset = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE", "LC_CTYPE"};
      const auto words = locale(language);
      options.environment.insert(options.environment.begin(), words.begin(), words.end());
    }
    return run_tool(dir, args, options);
  }
};

// The lines of captured output, its line ends taken off.
std::vector<std::string> lines_of(const std::string& output) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : output) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The path of an image's backup on the stick, as it is spelled there:
// exactly its name with ".bak", or, where `any_case`, in another case; its
// name with ".bak" where the stick has none.
std::string backup_on_the_stick(const std::string& image, bool any_case) {
  const std::string wanted = image + ".bak";
  std::string found = wanted;
  for (const StickFile& row : stick_table()) {
    if (row.path == wanted) return wanted;
    if (any_case && row.path.size() == wanted.size() &&
        std::equal(wanted.begin(), wanted.end(), row.path.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      found = row.path;
    }
  }
  return found;
}

// ---- The stick

class CliFolderStick : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(native_path(stick_));
    write_files(stick_, before_);
    cased_ = names_have_case(stick_);
  }

  Outcome widen(RunOptions options = {}, std::vector<std::string> args = {}) {
    args.push_back("STICK");
    return FolderRun::run(dir_, "imgwiden-folder", args, options);
  }
  Outcome put_back(RunOptions options = {}) { return FolderRun::run(dir_, "imgwiden-put-back", {"STICK"}, options); }

  // Each image of the stick named on a line of its own, in the order the
  // commands walk a folder, and nothing else of it: no backup, no hidden
  // file, nothing that is no image.
  void expect_each_image_named(const Outcome& run) const {
    const std::vector<std::string> lines = lines_of(run.output);
    std::size_t at = 0;
    for (const StickFile& row : images_in_walk_order()) {
      const std::string name = captured(shown_path(row.path));
      const auto found = std::find(lines.begin() + static_cast<long>(at), lines.end(), name);
      ASSERT_NE(found, lines.end()) << row.path << " is not named, in its place";
      at = static_cast<std::size_t>(found - lines.begin()) + 1;
    }
    for (const StickFile& row : stick_table()) {
      if (!row.is_image()) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), captured(shown_path(row.path))), 0)
            << row.path << " (" << row.made << ") is named as an image";
      }
    }
  }

  // The older backups named before anything is widened: those of the rows
  // that ask, as the medium spells them.
  void expect_older_backups_listed(const Outcome& run) const {
    const std::vector<std::string> lines = lines_of(run.output);
    const std::string first_image = captured(shown_path(images_in_walk_order().front().path));
    const auto images_start = std::find(lines.begin(), lines.end(), first_image);
    for (const StickFile& row : stick_table()) {
      if (!row.is_image() || row.widened(cased_) != "asks") continue;
      const std::string backup = backup_on_the_stick(row.path, !cased_);
      EXPECT_NE(std::find(lines.begin(), images_start, "  " + captured(shown_path(backup))), images_start)
          << backup << " is not named before the images";
    }
  }

  // How many images the table says end as `fates`.
  int count(std::initializer_list<const char*> fates, bool agreed = false) const {
    int n = 0;
    for (const StickFile& row : stick_table()) {
      if (!row.is_image()) continue;
      std::string fate = row.widened(cased_);
      if (fate == "asks") fate = agreed ? "widened" : "left";
      for (const char* one : fates) n += fate == one ? 1 : 0;
    }
    return n;
  }
  int put_back_count(std::initializer_list<const char*> fates) const {
    int n = 0;
    for (const StickFile& row : stick_table()) {
      for (const char* one : fates) n += row.is_image() && row.put_back == one ? 1 : 0;
    }
    return n;
  }
  std::vector<int> widen_totals(bool agreed) const {
    return {count({"widened"}, agreed), count({"already"}, agreed), count({"left", "cut short", "wrong size"}, agreed)};
  }

  TempDir dir_;
  std::string stick_ = dir_ / "STICK";
  Files before_ = stick_files();
  bool cased_ = true;
};

TEST_F(CliFolderStick, WithNobodyToAskLeavesTheImagesWhoseOlderBackupsHoldOtherBytes) {
  const Outcome run = widen();
  EXPECT_TRUE(widened_as_the_table_says(stick_, before_, cased_, false));
  EXPECT_EQ(run.status, 1);
  expect_each_image_named(run);
  expect_older_backups_listed(run);
  EXPECT_EQ(totals_of(run.output), widen_totals(false));

  // A second run finds nothing more to do.
  const Files after = files_in(stick_);
  const Outcome again = widen();
  EXPECT_EQ(files_in(stick_), after) << "the second run changed the stick";
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(totals_of(again.output),
            (std::vector<int>{0, count({"widened", "already"}), count({"left", "cut short", "wrong size"})}));
}

TEST_F(CliFolderStick, ReplacesTheOlderBackupsWhenToldTo) {
  const Outcome run = widen({}, {"--replace-older-backups"});
  EXPECT_TRUE(widened_as_the_table_says(stick_, before_, cased_, true));
  EXPECT_EQ(run.status, 1) << "the images cut short and of the wrong size are left";
  expect_older_backups_listed(run);
  EXPECT_EQ(totals_of(run.output), widen_totals(true));
}

// A person at a terminal, the output piped to a log (`| tee log`): the
// question goes to the terminal, the list of older backups to the log too.
// A line typed at the terminal ends with the Enter key, a carriage return:
// a POSIX terminal takes it for a line end, and Wine's console, which reads
// the terminal key by key, for the Enter key of Windows.
const char kEnter[] = "\r";

// A run with its output piped to a log and a person at the terminal, who
// types `keys` once the question shows (`then` runs just before). Standard
// input is no answer, only the terminal is: it says yes where the keys say
// no. Wine has a console for a Windows program only where standard input is
// the terminal, and a program alone in its console (as one Explorer
// started) waits for a key at its end, which is then typed.
RunOptions at_the_terminal(const std::string& keys, std::function<void()> then = {});

class CliFolderAsked : public CliFolderStick {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_TERMINALS();
    CliFolderStick::SetUp();
  }

  // The run, answered with `keys` once the question shows; `then` runs just
  // before they are typed.
  Outcome asked(const std::string& keys, std::function<void()> then = {}) {
    return widen(at_the_terminal(keys, std::move(then)));
  }
};

TEST_F(CliFolderAsked, AgreedWidensThemAll) {
  const Outcome run = asked(std::string("y") + kEnter);
  EXPECT_TRUE(widened_as_the_table_says(stick_, before_, cased_, true));
  EXPECT_EQ(run.status, 1) << "the images cut short and of the wrong size are left";
  expect_older_backups_listed(run);
  EXPECT_FALSE(run.terminal.empty()) << "nothing was asked on the terminal";
  EXPECT_EQ(totals_of(run.output), widen_totals(true));
}

TEST_F(CliFolderAsked, RefusedChangesNothing) {
  std::vector<std::string> answers = {kEnter, std::string("n") + kEnter};
  // The end of input, which Wine's console reads as a key like any other.
  if (posix_program()) answers.push_back("\x04");
  for (const std::string& keys : answers) {
    SCOPED_TRACE("answered with " + keys);
    const Outcome run = asked(keys);
    EXPECT_EQ(files_in(stick_), before_) << "the stick changed";
    EXPECT_EQ(run.status, 2);
    expect_older_backups_listed(run);
  }
}

// Ctrl+C at the question is a no: the run stops there, and says so.
TEST_F(CliFolderAsked, CtrlCAtTheQuestionChangesNothing) {
  if (!posix_program()) GTEST_SKIP() << "Wine's console reads Ctrl+C from a terminal as a key like any other";
  const Outcome run = asked("\x03");
  EXPECT_EQ(files_in(stick_), before_) << "the stick changed";
  EXPECT_EQ(run.status, 2) << "the interrupt is not taken for a no";
  expect_older_backups_listed(run);
}

TEST_F(CliFolderStick, PutsBackOnlyWhatLosesNothing) {
  const Outcome run = put_back();
  EXPECT_TRUE(put_back_as_the_table_says(stick_, before_));
  EXPECT_EQ(run.status, 1);
  expect_each_image_named(run);
  const int left = put_back_count({"edited", "not widened", "no backup", "backup size"});
  EXPECT_EQ(totals_of(run.output), (std::vector<int>{put_back_count({"put back"}), put_back_count({"same"}), left}));

  // A second run finds each of them the same as its backup.
  const Files after = files_in(stick_);
  const Outcome again = put_back();
  EXPECT_EQ(files_in(stick_), after) << "the second run changed the stick";
  EXPECT_EQ(totals_of(again.output),
            (std::vector<int>{0, put_back_count({"put back", "same"}), left}));
}

// ---- What they say, in each language

// Every text the commands print, as a person reads it. The tool's own
// messages are its own, in Japanese in either language.
using Words = std::map<std::string, std::string>;

const Words kEnglish = {
    {"widen usage",
     "Usage: imgwiden-folder [--replace-older-backups] FOLDER-OR-IMAGE...\n"
     "Widens each .d88 image of each folder given, and of the folders within it, and each image given,\n"
     "after copying it to its backup: the same name with .bak added. An image whose backup cannot be\n"
     "written is left as it is. Before anything is widened, it names each older backup with other bytes\n"
     "that a new backup would replace, and asks whether to go on.\n"
     "  --replace-older-backups  replace them without asking\n"},
    {"put back usage",
     "Usage: imgwiden-put-back FOLDER-OR-IMAGE...\n"
     "Puts back the original of each .d88 image of each folder given, and of the folders within it, and\n"
     "of each image given, from its backup: only where the image is exactly its backup widened, or a\n"
     "widening of it cut short, so that nothing is lost. Every other image is left as it is, with why.\n"
     "The backups are kept.\n"},
    {"no such option", "{name}: no such option.\n"},
    {"not found", "{name}: not found.\n"},
    {"unreadable", "{name}: could not be read.\n"},
    {"no image", "{name}: holds no .d88 image.\n"},
    {"not an image", "  Not a .d88 image: left as it is.\n"},
    {"image unopened", "  Left as it is: it could not be opened for reading and writing ({why}).\n"},
    {"older backups", "Widening replaces these older backups, which hold other bytes than their images:\n"},
    {"question",
     "Replace them? To go on, type y and press Enter. To keep them, press Enter, move them to another folder, "
     "and run this again: "},
    {"stopped", "Stopped: nothing was changed.\n"},
    {"asks",
     "  Left as it is: widening would replace its older backup {backup}, which holds other bytes, and nobody "
     "could be asked.\n"},
    {"how to go on",
     "Nobody could be asked whether to replace the older backups named above, so their images were left as they "
     "are. To keep those backups, move them to another folder and run this again; to replace them, run this "
     "again with --replace-older-backups.\n"},
    {"backup not made", "  Left as it is: its backup {backup} could not be written ({why}).\n"},
    {"already", "  Widened already: left as it is.\n"},
    {"wrong size", "  Left as it is: not 153008 bytes, so not an image this widens.\n"},
    {"cut short",
     "  Left as it is: its widening was cut short. imgwiden-put-back puts its original back from {backup}; then "
     "widen it again.\n"},
    {"widen totals", "Widened: {1}, already widened: {2}, not widened: {3}.\n"},
    {"put back", "  Put back from {backup}, which is kept.\n"},
    {"same", "  The same as its backup {backup} already.\n"},
    {"edited",
     "  Left as it is: it is not exactly {backup} widened. It changed since it was widened, or was widened from "
     "another backup.\n"},
    {"not widened", "  Left as it is: it is not widened, and not the same as {backup}.\n"},
    {"no backup", "  Left as it is: no backup beside it.\n"},
    {"backup size", "  Left as it is: its backup {backup} is not 153008 bytes.\n"},
    {"backup unreadable", "  Left as it is: its backup {backup} could not be read.\n"},
    {"not written", "  Not put back: it could not be written ({why}). Its backup is kept; run this again to finish.\n"},
    {"put back totals", "Put back: {1}, already the same as their backups: {2}, left as they are: {3}.\n"},
    {"full", "the medium is full"},
    {"denied", "no permission to write it"},
    {"read-only", "the medium is read-only"},
    {"in the way", "a folder, or a file it may not write, stands at that name"},
    {"changed", "what stood at that name changed since it was looked at"},
    {"failed", "the medium failed"},
    {"press a key", "Press any key to close this window."},
};

const Words kJapanese = {
    {"widen usage",
     "使い方: imgwiden-folder [--replace-older-backups] フォルダーまたはイメージ...\n"
     "指定したフォルダーとそのサブフォルダーにある .d88 イメージと、指定したイメージを、それぞれ\n"
     "バックアップ（名前の末尾に .bak を付けたファイル）にコピーしてから拡張します。バックアップを\n"
     "書き込めないイメージは、そのままにします。拡張する前に、置き換わる古いバックアップのうち、\n"
     "イメージと内容が異なるものをすべて表示し、続けるかどうかを確認します。\n"
     "  --replace-older-backups  確認せずに置き換えます\n"},
    {"put back usage",
     "使い方: imgwiden-put-back フォルダーまたはイメージ...\n"
     "指定したフォルダーとそのサブフォルダーにある .d88 イメージと、指定したイメージを、バックアップから\n"
     "元に戻します。元に戻すのは、イメージが、バックアップを拡張したものとバイト単位で同じ場合か、\n"
     "その拡張が中断されたものである場合だけなので、何も失われません。それ以外のイメージはそのままにし、\n"
     "理由を表示します。バックアップは残します。\n"},
    {"no such option", "{name} というオプションはありません。\n"},
    {"not found", "{name} が見つかりません。\n"},
    {"unreadable", "{name} を読み取れませんでした。\n"},
    {"no image", "{name} には .d88 イメージがありません。\n"},
    {"not an image", "  .d88 イメージではないため、そのままにしました。\n"},
    {"image unopened", "  そのままにしました。読み書きのために開けませんでした（{why}）。\n"},
    {"older backups", "拡張すると、次の古いバックアップが置き換わります。いずれもイメージと内容が異なります。\n"},
    {"question",
     "置き換えますか? 続ける場合は、y を入力して Enter キーを押してください。残す場合は、Enter キーだけを押して"
     "中止し、これらのバックアップを別のフォルダーに移してから、もう一度実行してください: "},
    {"stopped", "中止しました。何も変更していません。\n"},
    {"asks",
     "  そのままにしました。拡張すると、内容の異なる古いバックアップ {backup} が置き換わりますが、置き換えてよいかを"
     "確認できませんでした。\n"},
    {"how to go on",
     "上に表示した古いバックアップを置き換えてよいかを確認できなかったため、それらのイメージはそのままにしました。"
     "バックアップを残す場合は、別のフォルダーに移してから、もう一度実行してください。置き換える場合は、"
     "--replace-older-backups を付けて、もう一度実行してください。\n"},
    {"backup not made", "  そのままにしました。バックアップ {backup} を書き込めませんでした（{why}）。\n"},
    {"already", "  拡張済みのため、そのままにしました。\n"},
    {"wrong size", "  大きさが 153008 バイトではないため、そのままにしました。拡張できるイメージではありません。\n"},
    {"cut short",
     "  そのままにしました。拡張が中断されています。imgwiden-put-back で {backup} から元に戻してから、"
     "もう一度拡張してください。\n"},
    {"widen totals", "拡張した: {1} 件、拡張済みだった: {2} 件、拡張できなかった: {3} 件\n"},
    {"put back", "  {backup} から元に戻しました。バックアップは残してあります。\n"},
    {"same", "  すでにバックアップ {backup} と同じです。\n"},
    {"edited",
     "  そのままにしました。{backup} を拡張したものと同じではありません。拡張したあとで変更されたか、"
     "別のバックアップから拡張されたイメージです。\n"},
    {"not widened", "  そのままにしました。拡張されておらず、{backup} とも異なります。\n"},
    {"no backup", "  隣にバックアップがないため、そのままにしました。\n"},
    {"backup size", "  そのままにしました。バックアップ {backup} の大きさが 153008 バイトではありません。\n"},
    {"backup unreadable", "  そのままにしました。バックアップ {backup} を読み取れませんでした。\n"},
    {"not written",
     "  元に戻せませんでした。書き込みに失敗しました（{why}）。バックアップは残してあります。もう一度実行すると、"
     "続きから元に戻します。\n"},
    {"put back totals", "元に戻した: {1} 件、すでにバックアップと同じだった: {2} 件、そのままにした: {3} 件\n"},
    {"full", "空き容量が足りません"},
    {"denied", "書き込む権限がありません"},
    {"read-only", "メディアが読み取り専用です"},
    {"in the way", "その名前のフォルダーか、書き換えられないファイルがあります"},
    {"changed", "確認したあとで、その名前のファイルが変更されました"},
    {"failed", "メディアでエラーが発生しました"},
    {"press a key", "このウィンドウを閉じるには、何かキーを押してください。"},
};

// A text of the table with its braces filled in.
std::string say(const Words& words, const std::string& key,
                const std::vector<std::pair<std::string, std::string>>& values = {}) {
  std::string text = words.at(key);
  for (const auto& [slot, value] : values) {
    const std::string braced = "{" + slot + "}";
    for (std::size_t at = text.find(braced); at != std::string::npos; at = text.find(braced, at + value.size())) {
      text.replace(at, braced.size(), value);
    }
  }
  return text;
}
std::string totals(const Words& words, const std::string& key, int a, int b, int c) {
  return say(words, key, {{"1", std::to_string(a)}, {"2", std::to_string(b)}, {"3", std::to_string(c)}});
}

// The tool's own messages, as it words them.
std::string widened_words() { return kBackedUpText + kDoneText + "\n"; }

// One image's lines: its name, what became of it, and a blank line.
std::string about(const std::string& shown, const std::string& what) { return shown + "\n" + what + "\n"; }

// A scene and what a command says of it, in every language: each of the
// commands' texts shows in one of them.
struct Scene {
  const char* name;
  const char* program;
  std::function<void(const TempDir&)> make;  // the folder the command runs in
  std::vector<std::string> args;
  std::function<std::string(const Words&, const TempDir&)> said;
  int status;
  enum Needs { kAnything, kPosix, kStrace, kRoot } needs = kAnything;
  std::function<void(RunOptions&)> options = {};
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

void image(const TempDir& dir, const std::string& name, const Bytes& bytes = source_image()) {
  fs::create_directories(native_path(dir / name).parent_path());
  write_file(dir / name, bytes);
}

// `path` given to the user the commands run as, with `mode`: where the
// tests run as root, an ordinary user, whom the modes bind.
void give(const std::string& path, unsigned mode) {
#ifndef _WIN32
  const User user = ordinary_user();
  if (lchown(path.c_str(), user.uid, user.gid) != 0 || chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot give " + path + " to the user");
  }
#else
  (void)path;
  (void)mode;
#endif
}

// The stick, widened and put back, as the table says, in the words of each
// outcome.
std::string stick_widened(const Words& words, bool cased) {
  std::string said = say(words, "older backups");
  for (const StickFile& row : images_in_walk_order()) {
    if (row.widened(cased) == "asks") {
      said += "  " + shown_path(backup_on_the_stick(row.path, !cased)) + "\n";
    }
  }
  said += "\n";
  int counts[3] = {};
  for (const StickFile& row : images_in_walk_order()) {
    const std::string fate = row.widened(cased);
    std::string what;
    if (fate == "widened") {
      what = widened_words();
      ++counts[0];
    } else if (fate == "already") {
      what = say(words, "already");
      ++counts[1];
    } else {
      what = say(words, fate, {{"backup", shown_path(backup_on_the_stick(row.path, !cased))}});
      ++counts[2];
    }
    said += about(shown_path(row.path), what);
  }
  return said + totals(words, "widen totals", counts[0], counts[1], counts[2]) + say(words, "how to go on");
}

std::string stick_put_back(const Words& words) {
  std::string said;
  int counts[3] = {};
  for (const StickFile& row : images_in_walk_order()) {
    // A backup is found in any case, on any medium.
    const std::string backup = shown_path(backup_on_the_stick(row.path, true));
    ++counts[row.put_back == "put back" ? 0 : row.put_back == "same" ? 1 : 2];
    said += about(shown_path(row.path), say(words, row.put_back, {{"backup", backup}}));
  }
  return said + totals(words, "put back totals", counts[0], counts[1], counts[2]);
}

const std::vector<Scene> kScenes = {
    {"WidenUsage", "imgwiden-folder", [](const TempDir&) {}, {},
     [](const Words& w, const TempDir&) { return say(w, "widen usage"); }, 2},
    {"PutBackUsage", "imgwiden-put-back", [](const TempDir&) {}, {},
     [](const Words& w, const TempDir&) { return say(w, "put back usage"); }, 2},
    {"Help", "imgwiden-folder", [](const TempDir&) {}, {"--help"},
     [](const Words& w, const TempDir&) { return say(w, "widen usage"); }, 0},
    {"HelpAsWindowsAsksForIt", "imgwiden-put-back", [](const TempDir&) {}, {"/?"},
     [](const Words& w, const TempDir&) { return say(w, "put back usage"); }, 0},
    {"NoSuchOption", "imgwiden-put-back", [](const TempDir&) {}, {"--replace-older-backups", "disk.d88"},
     [](const Words& w, const TempDir&) { return say(w, "no such option", {{"name", "--replace-older-backups"}}) + say(w, "put back usage"); },
     2},
    {"NotFoundAndNoImage", "imgwiden-folder", [](const TempDir& dir) { fs::create_directory(native_path(dir / "empty")); },
     {"gone.d88", "empty"},
     [](const Words& w, const TempDir&) {
       return say(w, "not found", {{"name", "gone.d88"}}) + say(w, "no image", {{"name", "empty"}}) +
              totals(w, "widen totals", 0, 0, 0);
     },
     1},
    // A Mac's "._" file, given by name, is no image either.
    {"NotAnImage", "imgwiden-put-back",
     [](const TempDir& dir) {
       image(dir, "notes.txt");
       image(dir, "._disk.d88", Bytes(4096, 0));
     },
     {"notes.txt", "._disk.d88"},
     [](const Words& w, const TempDir&) {
       return about("notes.txt", say(w, "not an image")) + about("._disk.d88", say(w, "not an image")) +
              totals(w, "put back totals", 0, 0, 2);
     },
     1},
    {"PutBackNotFound", "imgwiden-put-back", [](const TempDir&) {}, {"gone.d88"},
     [](const Words& w, const TempDir&) {
       return say(w, "not found", {{"name", "gone.d88"}}) + totals(w, "put back totals", 0, 0, 0);
     },
     1},
    {"TheStickWidened", "imgwiden-folder", [](const TempDir& dir) { write_files(dir / "STICK", stick_files()); },
     {"STICK"}, [](const Words& w, const TempDir& dir) { return stick_widened(w, names_have_case(dir / "STICK")); }, 1},
    {"TheStickPutBack", "imgwiden-put-back", [](const TempDir& dir) { write_files(dir / "STICK", stick_files()); },
     {"STICK"}, [](const Words& w, const TempDir&) { return stick_put_back(w); }, 1},
    {"BackupNameHoldsAFolder", "imgwiden-folder",
     [](const TempDir& dir) {
       image(dir, "disk.d88");
       fs::create_directory(native_path(dir / "disk.d88.bak"));
     },
     {"disk.d88"},
     [](const Words& w, const TempDir&) {
       return about("disk.d88", say(w, "backup not made", {{"backup", "disk.d88.bak"}, {"why", say(w, "in the way")}})) +
              totals(w, "widen totals", 0, 0, 1);
     },
     1},
    {"MediumFull", "imgwiden-folder", [](const TempDir& dir) { image(dir, "disk.d88"); }, {"disk.d88"},
     [](const Words& w, const TempDir&) {
       return about("disk.d88", say(w, "backup not made", {{"backup", "disk.d88.bak"}, {"why", say(w, "full")}})) +
              totals(w, "widen totals", 0, 0, 1);
     },
     1, Scene::kPosix, [](RunOptions& o) { o.file_size_limit = 100000; }},
    {"NoRightToWriteTheFolder", "imgwiden-folder",
     [](const TempDir& dir) {
       image(dir, "disks/disk.d88");
       give(dir.path(), 0755);
       give(dir / "disks/disk.d88", 0644);
       give(dir / "disks", 0555);
     },
     {"disks"},
     [](const Words& w, const TempDir&) {
       return about("disk.d88", say(w, "backup not made", {{"backup", "disk.d88.bak"}, {"why", say(w, "denied")}})) +
              totals(w, "widen totals", 0, 0, 1);
     },
     1, Scene::kPosix, [](RunOptions& o) { o.as_ordinary_user = true; }},
    {"ImageReadOnly", "imgwiden-folder",
     [](const TempDir& dir) {
       image(dir, "disk.d88");
       give(dir.path(), 0755);
       give(dir / "disk.d88", 0444);
     },
     {"disk.d88"},
     [](const Words& w, const TempDir&) {
       return about("disk.d88", say(w, "image unopened", {{"why", say(w, "denied")}})) + totals(w, "widen totals", 0, 0, 1);
     },
     1, Scene::kPosix, [](RunOptions& o) { o.as_ordinary_user = true; }},
    {"MediumFailsAsTheBackupIsSynced", "imgwiden-folder", [](const TempDir& dir) { image(dir, "disk.d88"); },
     {"disk.d88"},
     [](const Words& w, const TempDir&) {
       return about("disk.d88", say(w, "backup not made", {{"backup", "disk.d88.bak"}, {"why", say(w, "failed")}})) +
              totals(w, "widen totals", 0, 0, 1);
     },
     1, Scene::kStrace,
     [](RunOptions& o) {
       o.wrapper = {"strace", "-f", "-o", "/dev/null", "--inject=fsync:error=EIO:when=1"};
       o.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};  // LeakSanitizer stops a traced process
     }},
    {"PutBackFailsAsTheImageIsCut", "imgwiden-put-back",
     [](const TempDir& dir) {
       image(dir, "disk.d88", expected_widened(source_image()));
       image(dir, "disk.d88.bak");
     },
     {"disk.d88"},
     [](const Words& w, const TempDir&) {
       return about("disk.d88", say(w, "not written", {{"why", say(w, "failed")}})) + totals(w, "put back totals", 0, 0, 1);
     },
     1, Scene::kStrace,
     [](RunOptions& o) {
       o.wrapper = {"strace", "-f", "-o", "/dev/null", "--inject=ftruncate:error=EIO:when=1"};
       o.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
     }},
    {"FolderUnreadable", "imgwiden-folder",
     [](const TempDir& dir) {
       image(dir, "disks/disk.d88");
       fs::create_directory(native_path(dir / "disks/inner"));
       give(dir.path(), 0755);
       give(dir / "disks", 0755);
       give(dir / "disks/disk.d88", 0644);
       give(dir / "disks/inner", 0300);
     },
     {"disks"},
     [](const Words& w, const TempDir&) {
       return say(w, "unreadable", {{"name", "inner"}}) + about("disk.d88", widened_words()) +
              totals(w, "widen totals", 1, 0, 0);
     },
     1, Scene::kPosix, [](RunOptions& o) { o.as_ordinary_user = true; }},
    {"BackupUnreadable", "imgwiden-put-back",
     [](const TempDir& dir) {
       image(dir, "disk.d88", expected_widened(source_image()));
       image(dir, "disk.d88.bak");
       give(dir.path(), 0755);
       give(dir / "disk.d88", 0644);
       give(dir / "disk.d88.bak", 0200);
     },
     {"disk.d88"},
     [](const Words& w, const TempDir&) {
       return about("disk.d88", say(w, "backup unreadable", {{"backup", "disk.d88.bak"}})) +
              totals(w, "put back totals", 0, 0, 1);
     },
     1, Scene::kPosix, [](RunOptions& o) { o.as_ordinary_user = true; }},
};

class CliFolderWords : public ::testing::TestWithParam<Scene> {};

TEST_P(CliFolderWords, SaysEachTextInEachLanguage) {
  const Scene& scene = GetParam();
  if (scene.needs != Scene::kAnything && !posix_program()) {
    GTEST_SKIP() << "needs what only the POSIX programs can be given here: a resource limit, strace or another user";
  }
  if (scene.needs == Scene::kStrace) {
    IMGWIDEN_SKIP_WITHOUT(std::system("strace -V >/dev/null 2>&1") == 0, "the failing medium is made with strace");
  }
  for (const std::string& language : languages()) {
    SCOPED_TRACE(language);
    TempDir dir;
    scene.make(dir);
    RunOptions options;
    if (scene.options) scene.options(options);
    const Outcome run = FolderRun::run(dir, scene.program, scene.args, options, language);
    const Words& words = language == "ja" ? kJapanese : kEnglish;
    EXPECT_EQ(run.output, captured(scene.said(words, dir)));
    EXPECT_EQ(run.status, scene.status);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, CliFolderWords, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

// The question, on the terminal, whatever became of the output; and what
// each answer leads to.
class CliFolderQuestion : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_TERMINALS();
    image(dir_, "disk.d88");
    image(dir_, "disk.d88.bak", Bytes(153008, 0x11));
  }

  Outcome answered(const std::string& language, const std::string& keys, std::function<void()> then = {}) {
    return FolderRun::run(dir_, "imgwiden-folder", {"disk.d88"}, at_the_terminal(keys, std::move(then)), language);
  }

  std::string listed(const Words& words) const { return say(words, "older backups") + "  disk.d88.bak\n"; }

  TempDir dir_;
};

TEST_F(CliFolderQuestion, AgreedWidens) {
  for (const std::string& language : languages()) {
    SCOPED_TRACE(language);
    const Words& words = language == "ja" ? kJapanese : kEnglish;
    image(dir_, "disk.d88");
    image(dir_, "disk.d88.bak", Bytes(153008, 0x11));
    const Outcome run = answered(language, std::string("y") + kEnter);
    EXPECT_EQ(run.output,
              captured(listed(words) + "\n" + about("disk.d88", widened_words()) + totals(words, "widen totals", 1, 0, 0)));
    // The output going elsewhere, the list is shown with the question, which
    // asks about it. (Wine's console draws them with its own cursor codes,
    // and wraps them at its width.)
    std::string shown;
    for (char c : listed(words) + words.at("question")) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    if (posix_program()) {
      EXPECT_EQ(run.terminal.substr(0, shown.size()), shown);
    } else {
      EXPECT_NE(run.terminal.find("disk.d88.bak"), std::string::npos) << "the console shows no list with the question";
      EXPECT_NE(run.terminal.find("Enter"), std::string::npos) << "nothing was asked on the console";
    }
    EXPECT_EQ(run.status, 0);
  }
}

// y as a Japanese input method types it, full width, is yes too.
TEST_F(CliFolderQuestion, AgreedInFullWidthWidens) {
  for (const char* yes : {"\xEF\xBD\x99", "\xEF\xBC\xB9"}) {
    image(dir_, "disk.d88");
    image(dir_, "disk.d88.bak", Bytes(153008, 0x11));
    const Outcome run = answered(languages().front(), std::string(yes) + kEnter);
    EXPECT_EQ(run.status, 0) << yes;
    EXPECT_TRUE(SameBytes(read_file(dir_ / "disk.d88"), expected_widened(source_image())));
  }
}

TEST_F(CliFolderQuestion, RefusedStops) {
  for (const std::string& language : languages()) {
    SCOPED_TRACE(language);
    const Words& words = language == "ja" ? kJapanese : kEnglish;
    const Outcome run = answered(language, kEnter);
    EXPECT_EQ(run.output, captured(listed(words) + say(words, "stopped")));
    EXPECT_EQ(run.status, 2);
  }
}

// Someone writes to the older backup while the question waits: what the
// person agreed to replace is no longer what stands there.
TEST_F(CliFolderQuestion, AnOlderBackupChangedWhileAskedIsKept) {
  for (const std::string& language : languages()) {
    SCOPED_TRACE(language);
    const Words& words = language == "ja" ? kJapanese : kEnglish;
    image(dir_, "disk.d88.bak", Bytes(153008, 0x11));
    const Bytes written_meanwhile(153008, 0x22);
    const Outcome run = answered(language, std::string("y") + kEnter, [&] { write_file(dir_ / "disk.d88.bak", written_meanwhile); });
    EXPECT_EQ(run.output, captured(listed(words) + "\n" +
                                   about("disk.d88", say(words, "backup not made",
                                                         {{"backup", "disk.d88.bak"}, {"why", say(words, "changed")}})) +
                                   totals(words, "widen totals", 0, 0, 1)));
    EXPECT_TRUE(SameBytes(read_file(dir_ / "disk.d88.bak"), written_meanwhile));
    EXPECT_TRUE(SameBytes(read_file(dir_ / "disk.d88"), source_image()));
    EXPECT_EQ(run.status, 1);
  }
}

// A folder the user may not write into (a stick mounted read-only for
// them, a shared folder): no backup can be made beside any image, so every
// image is left exactly as it was.
TEST(CliFolderRights, AFolderTheUserMayNotWriteIntoLeavesEveryImageAsItWas) {
  if (!posix_program()) GTEST_SKIP() << "needs the POSIX programs: another user, whom the folder's mode binds";
  TempDir dir;
  image(dir, "disks/one.d88");
  image(dir, "disks/two.d88", expected_widened(source_image()));
  give(dir.path(), 0755);
  give(dir / "disks/one.d88", 0644);
  give(dir / "disks/two.d88", 0644);
  give(dir / "disks", 0555);
  const Files before = files_in(dir.path());
  RunOptions options;
  options.as_ordinary_user = true;
  const Outcome widen = FolderRun::run(dir, "imgwiden-folder", {"disks"}, options);
  EXPECT_EQ(widen.status, 1);
  EXPECT_EQ(totals_of(widen.output), (std::vector<int>{0, 1, 1}));
  const Outcome put_back = FolderRun::run(dir, "imgwiden-put-back", {"disks"}, options);
  EXPECT_EQ(put_back.status, 1);
  EXPECT_EQ(files_in(dir.path()), before) << "a file changed in a folder the user may not write into";
}

// ---- Their window

// A Windows console that is the program's own (Explorer opened it for a
// folder dropped on the program) closes as it ends: the program first waits
// for a key, so that what it said can be read. From a prompt, whose process
// shares the console, it does not wait; nor does any POSIX program, whose
// terminal window stays.
TEST(CliFolderWindow, WaitsForAKeyOnlyInAConsoleOfItsOwn) {
  SKIP_WITHOUT_TERMINALS();
  TempDir dir;
  image(dir, "disk.d88");
  RunOptions options;
  options.output = Output::kPipe;
  options.terminal = true;
  options.raw_terminal = !posix_program();
  const Words& words = languages().front() == "ja" ? kJapanese : kEnglish;
  options.answers.push_back({words.at("press a key"), " "});
  const Outcome alone = FolderRun::run(dir, "imgwiden-folder", {"disk.d88"}, options, languages().front());
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.terminal.find(words.at("press a key")) != std::string::npos, !posix_program())
      << "the terminal showed: " << alone.terminal;
  if (posix_program()) return;
  // From cmd, a prompt of Wine's, which shares the console. cmd takes its
  // line as it is typed, and a path with brackets or a quote in it is no
  // command to it however it is quoted, so the program is run by its name
  // from the folder it works in.
  image(dir, "disk.d88");
  fs::remove(native_path(dir / "disk.d88.bak"));
  fs::copy_file(folder_command("imgwiden-folder").back(), native_path(dir / "imgwiden-folder.exe"));
  options.program = {emulator(), "cmd", "/c", "imgwiden-folder.exe"};
  // Should it wait all the same, the key that ends it.
  const Outcome prompted = run_tool(dir, {"disk.d88"}, options);
  EXPECT_EQ(prompted.status, 0);
  EXPECT_EQ(prompted.terminal.find(words.at("press a key")), std::string::npos) << "it waited at a prompt";
  EXPECT_TRUE(SameBytes(read_file(dir / "disk.d88"), expected_widened(source_image())));
}

// ---- Their output

// On a terminal, text; captured, one encoding for the whole stream, the
// tool's messages and the names alike: never UTF-8 names beside Shift-JIS
// messages, which no reader could read as one.
TEST(CliFolderOutput, IsOneEncodingCapturedAndTextOnATerminal) {
  TempDir dir;
  const std::string name = "文書 01.d88";
  image(dir, "disks/" + name);
  const std::string language = languages().front();
  const Outcome captured_run = FolderRun::run(dir, "imgwiden-folder", {"disks"}, {}, language);
  EXPECT_EQ(captured_run.output, captured(about(name, widened_words()) +
                                          totals(language == "ja" ? kJapanese : kEnglish, "widen totals", 1, 0, 0)));
  if (posix_program()) {
    image(dir, "disks/" + name);
    fs::remove(native_path(dir / ("disks/" + name + ".bak")));
    RunOptions options;
    options.output = Output::kTerminal;
    const Outcome shown = FolderRun::run(dir, "imgwiden-folder", {"disks"}, options, "ja");
    std::string expected;
    for (char c : about(name, widened_words()) + "拡張した: 1 件、拡張済みだった: 0 件、拡張できなかった: 0 件\n") {
      if (c == '\n') expected += '\r';
      expected += c;
    }
    EXPECT_EQ(shown.output, expected);
  }
}

// A reader that goes away (`| head -c0`) changes nothing of what becomes of
// an image, nor the status: the write fails, and the run goes on.
TEST(CliClosedOutput, ChangesNeitherTheImagesNorTheStatus) {
  struct Command {
    std::vector<std::string> program;
    std::vector<std::string> args;
  };
  const Command commands[] = {
      {{}, {"disk.d88"}},
      {folder_command("imgwiden-folder"), {"disks"}},
  };
  for (const Command& command : commands) {
    TempDir dir;
    image(dir, "disk.d88");
    image(dir, "disks/disk.d88");
    RunOptions options;
    options.output = Output::kClosed;
    options.program = command.program;
    const Outcome run = run_tool(dir, command.args, options);
    const std::string image = command.args[0] == "disks" ? "disks/disk.d88" : "disk.d88";
    SCOPED_TRACE(command.args[0]);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(SameBytes(read_file(dir / image), expected_widened(source_image())));
    EXPECT_TRUE(SameBytes(read_file(dir / (image + ".bak")), source_image()));
  }
}

// An image named twice, in a folder given twice or also by its own name,
// is done once; and a folder named with the quote that cmd leaves at the
// end of "E:\my disks\" is that folder.
TEST(CliFolderWalk, DoesEachImageOnceHoweverOftenItIsNamed) {
  TempDir dir;
  image(dir, "disks/a.d88");
  image(dir, "disks/b.d88");
  const Outcome run = FolderRun::run(dir, "imgwiden-folder", {"disks", "disks/", "disks\"", shown_path("disks/a.d88")},
                                     {}, languages().front());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(totals_of(run.output), (std::vector<int>{2, 0, 0}));
  EXPECT_TRUE(SameBytes(read_file(dir / "disks/a.d88"), expected_widened(source_image())));
  EXPECT_TRUE(SameBytes(read_file(dir / "disks/a.d88.bak"), source_image()));
}

// What a folder holds that is no image of the user's: a link, which may
// lead back up or off the stick; a folder hidden from a person, as a
// recycle bin or a Mac's notes; a Mac's "._" file beside an image.
TEST(CliFolderWalk, FollowsNoLinkAndTakesNothingHidden) {
  if (!posix_program()) GTEST_SKIP() << "links the Windows programs meet are junctions: windows_test.cpp";
  TempDir dir;
  image(dir, "disks/a.d88");
  image(dir, "disks/._a.d88", Bytes(4096, 0));
  image(dir, "disks/.Trash-1000/files/trashed.d88");
  image(dir, "outside/b.d88");
  fs::create_directory_symlink("../outside", native_path(dir / "disks/linked"));
  fs::create_symlink("../outside/b.d88", native_path(dir / "disks/link.d88"));
  const Files before = files_in(dir.path());
  const Outcome run = FolderRun::run(dir, "imgwiden-folder", {"disks"});
  EXPECT_EQ(run.output, about("a.d88", widened_words()) + "Widened: 1, already widened: 0, not widened: 0.\n");
  EXPECT_EQ(run.status, 0);
  Files expected = before;
  expected["disks/a.d88"] = expected_widened(source_image());
  expected["disks/a.d88.bak"] = source_image();
  EXPECT_EQ(files_in(dir.path()), expected);
}

RunOptions at_the_terminal(const std::string& keys, std::function<void()> then) {
  RunOptions options;
  options.output = Output::kPipe;
  options.terminal = true;
  options.answers.push_back({"Enter", keys, std::move(then)});
  if (posix_program()) {
    options.input = keys[0] == 'y' ? "\n" : "y\n";
  } else {
    // In the language of the system's user interface, whatever the run's.
    options.raw_terminal = true;
    const Words& words = languages().front() == "ja" ? kJapanese : kEnglish;
    if (keys != "\x03") options.answers.push_back({words.at("press a key"), " "});
  }
  return options;
}

}  // namespace
