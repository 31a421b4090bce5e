// What the tool's messages look like to a person and to a program: the text
// on a terminal or console, the fixed Shift-JIS bytes wherever output is
// captured.
#include "messages.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

std::string with_path(std::string text, const std::string& path) {
  const auto slot = text.find("%s");
  if (slot != std::string::npos) text.replace(slot, 2, path);
  return text;
}

// The pair of forms each message is held in are one text, and that text is
// the one the tests expect, written out readably.
TEST(Messages, EachShiftJisFormIsItsUtf8Text) {
  const struct {
    const char* name;
    Message message;
    std::string text;
  } table[] = {
      {"title and usage", {"", ""}, kTitleAndUsageText},
      {"open failure", kOpenFailed, open_failed("%s")},
      {"wrong size", kWrongSize, kWrongSizeText},
      {"backed up", kBackedUp, kBackedUpText},
      {"done", kDone, kDoneText},
      {"write failure", kWriteFailed, write_failed("%s")},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    Message message = row.message;
    std::string utf8 = message.utf8;
    std::string shift_jis_bytes = message.shift_jis;
    if (utf8.empty()) {
      utf8 = std::string(kTitle.utf8) + kUsage.utf8;
      shift_jis_bytes = std::string(kTitle.shift_jis) + kUsage.shift_jis;
    }
    EXPECT_EQ(shift_jis(utf8), shift_jis_bytes);
    EXPECT_EQ(utf8, row.text);
  }
}

// One message, or the messages of one run, and how to make the tool print it.
struct Scenario {
  const char* name;
  std::vector<std::string> args;
  std::string text;  // as the test expects it, readably; "%s" for `path`
  std::string path;  // bytes, as given on the command line
  std::size_t image_size;  // of disk.d88, if not 0
  long file_size_limit;
};

// Built on first use: the texts live in another file's statics.
std::vector<Scenario> scenarios() {
  return {
    {"TitleAndUsage", {}, kTitleAndUsageText, "", 0, kNoLimit},
    {"OpenFailureWithAJapaneseName", {"ディスク.d88"}, open_failed("%s"), "ディスク.d88", 0, kNoLimit},
    {"WrongSize", {"disk.d88"}, kWrongSizeText, "", 153007, kNoLimit},
    {"BackedUpAndDone", {"disk.d88"}, kBackedUpText + kDoneText, "", 153008, kNoLimit},
    {"WriteFailure", {"disk.d88"}, kBackedUpText + write_failed("%s"), "disk.d88", 153008, 160000},
  };
}

// Who reads the output, and what they get.
struct Reader {
  const char* name;
  Output output;
  std::vector<std::pair<std::string, std::string>> locale;
  bool gets_text;  // the UTF-8 text rather than the Shift-JIS bytes
};

const Reader kReaders[] = {
    {"TerminalInCUtf8", Output::kTerminal, {{"LANG", "C.UTF-8"}}, true},
    {"TerminalWithLcAllUtf8OverLangC", Output::kTerminal, {{"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "C"}}, true},
    {"TerminalWithLcCtypeUtf8OverLangC", Output::kTerminal, {{"LC_CTYPE", "en_US.UTF-8"}, {"LANG", "C"}}, true},
    // Set but empty is as good as unset: the next one decides.
    {"TerminalWithEmptyLcAllOverLangUtf8", Output::kTerminal, {{"LC_ALL", ""}, {"LANG", "C.UTF-8"}}, true},
    {"TerminalInUtf8WithAModifier", Output::kTerminal, {{"LANG", "sr_RS.UTF-8@latin"}}, true},
    {"TerminalInJapaneseUtf8Lowercase", Output::kTerminal, {{"LANG", "ja_JP.utf8"}}, true},
    {"TerminalInC", Output::kTerminal, {{"LANG", "C"}}, false},
    {"TerminalWithLcAllCOverLangUtf8", Output::kTerminal, {{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}, false},
    {"TerminalWithLcAllCOverLcCtypeUtf8", Output::kTerminal, {{"LC_ALL", "C"}, {"LC_CTYPE", "ja_JP.UTF-8"}}, false},
    {"TerminalInEucJp", Output::kTerminal, {{"LANG", "ja_JP.eucJP"}}, false},
    {"TerminalWithoutLocale", Output::kTerminal, {}, false},
    {"PipeInUtf8", Output::kPipe, {{"LANG", "C.UTF-8"}}, false},
    {"FileInUtf8", Output::kFile, {{"LC_ALL", "ja_JP.UTF-8"}}, false},
};

class CliReaders : public ::testing::TestWithParam<std::tuple<Scenario, Reader>> {
 protected:
  void SetUp() override {
    const auto& [scenario, reader] = GetParam();
    if (runs_windows_program() && reader.output == Output::kTerminal) {
      GTEST_SKIP() << "the Windows program reads no locale; see CliConsole";
    }
    if (runs_windows_program() && scenario.file_size_limit != kNoLimit) {
      GTEST_SKIP() << "needs a POSIX file-size limit";
    }
  }
  TempDir dir_;
};

TEST_P(CliReaders, GetTheTextOnAUtf8TerminalAndTheBytesElsewhere) {
  const auto& [scenario, reader] = GetParam();
  if (scenario.image_size != 0) {
    Bytes image = source_image();
    image.resize(scenario.image_size);
    write_file(dir_ / "disk.d88", image);
  }
  RunOptions options;
  options.output = reader.output;
  options.unset = {"LC_ALL", "LC_CTYPE", "LANG"};
  options.environment = reader.locale;
  options.file_size_limit = scenario.file_size_limit;
  const Outcome run = run_tool(dir_, scenario.args, options);

  // The Windows program prints its path in Shift-JIS too; a POSIX one, as
  // the bytes it was given.
  std::string expected = runs_windows_program() ? message(with_path(scenario.text, scenario.path))
                         : with_path(reader.gets_text ? scenario.text : shift_jis(scenario.text), scenario.path);
  if (reader.output == Output::kTerminal) {
    // A person's prompt gets a line of its own after the last message.
    if (expected.back() != '\n') expected += '\n';
    // The terminal's own translation, as a terminal window receives it.
    std::string sent;
    for (char c : expected) sent += c == '\n' ? std::string("\r\n") : std::string(1, c);
    expected = sent;
  }
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.status, scenario.file_size_limit == kNoLimit ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Table, CliReaders, ::testing::Combine(::testing::ValuesIn(scenarios()), ::testing::ValuesIn(kReaders)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// What Wine's console sends a terminal, without its control sequences: the
// text, with a cursor move to the right as the spaces it stands for.
std::string without_control_sequences(const std::string& sent) {
  std::string text;
  for (std::size_t at = 0; at < sent.size(); ++at) {
    const char c = sent[at];
    if (c != '\x1b') {
      text += c;
      continue;
    }
    if (at + 1 < sent.size() && sent[at + 1] == '[') {
      std::size_t end = at + 2;
      while (end < sent.size() && !(sent[end] >= 0x40 && sent[end] <= 0x7E)) ++end;
      if (end < sent.size() && sent[end] == 'C') {
        const std::string count = sent.substr(at + 2, end - at - 2);
        text.append(count.empty() ? 1 : std::stoul(count), ' ');
      }
      at = end;
    } else if (at + 1 < sent.size() && sent[at + 1] == ']') {
      std::size_t end = sent.find('\a', at);
      at = end == std::string::npos ? sent.size() : end;
    } else {
      ++at;
    }
  }
  return text;
}

// What a terminal shows of it: the text, carriage returns dropped.
std::string as_shown(const std::string& sent) {
  std::string shown = without_control_sequences(sent);
  shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
  return shown;
}

// The Windows program on a console (Wine gives one to a program on a
// terminal) writes the text in UTF-16, so it shows whatever the code page,
// with the path exactly as given.
class CliConsole : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    if (!runs_windows_program()) GTEST_SKIP() << "a Windows console needs the Windows program";
#ifdef _WIN32
    GTEST_SKIP() << "the tests cannot read back a console of Windows' own: Wine's, on a terminal, shows it";
#endif
  }
  TempDir dir_;
};

TEST_P(CliConsole, ShowsTheTextWhateverTheCodePage) {
  const Scenario& scenario = GetParam();
  if (scenario.image_size != 0) write_file(dir_ / "disk.d88", source_image());
  RunOptions options;
  options.output = Output::kTerminal;
  const Outcome run = run_tool(dir_, scenario.args, options);
  std::string shown = with_path(scenario.text, scenario.path);
  // A person's prompt gets a line of its own after the last message.
  if (shown.back() != '\n') shown += '\n';
  EXPECT_EQ(as_shown(run.output), shown);
  // The last line end comes as the console's CR LF.
  const std::string text = without_control_sequences(run.output);
  EXPECT_EQ(text.size() >= 2 ? text.substr(text.size() - 2) : text, "\r\n") << testing::PrintToString(run.output);
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, CliConsole,
    ::testing::Values(Scenario{"TitleAndUsage", {}, kTitleAndUsageText, "", 0, kNoLimit},
                      Scenario{"BackedUpAndDone", {"disk.d88"}, kBackedUpText + kDoneText, "", 153008, kNoLimit},
                      Scenario{"OpenFailureOutsideCodePage932", {"한글.d88"}, open_failed("%s"), "한글.d88", 0, kNoLimit},
                      // Code page 932 lacks "é"; best fit would show "e".
                      Scenario{"OpenFailureWithAnAccent", {"café.d88"}, open_failed("%s"), "café.d88", 0, kNoLimit}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
