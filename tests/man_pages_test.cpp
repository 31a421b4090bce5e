// The tool's manual page, in both languages, shows every message exactly as
// the tool prints it, and each Japanese page (the tool's, the folder
// commands') reads as Japanese is set: no space between two of its
// characters, no line broken where Japanese forbids it. (What the READMEs
// show of a run, the readme-commands test runs.)
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

std::string read_text(const std::string& name) {
  const Bytes bytes = read_file(std::string(IMGWIDEN_SOURCE_DIR) + "/" + name);
  return std::string(bytes.begin(), bytes.end());
}

// Each line of each message.
std::vector<std::string> message_lines() {
  std::vector<std::string> lines;
  for (const std::string& text : {kTitleAndUsageText, kWrongSizeText, kBackedUpText, kDoneText, open_failed("disk.d88"),
                                  write_failed("disk.d88")}) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty()) lines.push_back(line);
    }
  }
  return lines;
}

// The roff source with the escapes the pages use turned back into the
// characters they print.
std::string as_printed(std::string roff) {
  for (const auto& [escape, printed] : {std::pair<std::string, std::string>{"\\(aq", "'"}, {"\\-", "-"},
                                        {"\\&", ""}, {"\\e", "\\"}}) {
    for (auto at = roff.find(escape); at != std::string::npos; at = roff.find(escape, at + printed.size())) {
      roff.replace(at, escape.size(), printed);
    }
  }
  return roff;
}

TEST(ManPages, BothShowEveryMessageAsTheToolPrintsIt) {
  for (const char* page : {"man/imgwiden.1", "man/ja/imgwiden.1"}) {
    const std::string text = as_printed(read_text(page));
    for (const std::string& line : message_lines()) {
      EXPECT_NE(text.find('"' + line + '"'), std::string::npos) << page << " lacks \"" << line << '"';
    }
  }
}

std::u32string utf32(const std::string& utf8) {
  std::u32string text;
  for (std::size_t at = 0; at < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[at]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int i = 1; i < length && at + i < utf8.size(); ++i) c = c << 6 | (utf8[at + i] & 0x3F);
    text += c;
    at += length;
  }
  return text;
}

// Kana, kanji and the full-width forms and marks Japanese is written with.
bool japanese(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// The Japanese pages that are pages of their own (not a .so of another).
const char* const kJapanesePages[] = {"man/ja/imgwiden.1", "man/ja/imgwiden-folder.1"};

// A Japanese manual page as man shows it in a terminal of that width.
std::string japanese_manual_page(const std::string& page, int width) {
  const std::string command = "env -u LC_ALL LANG=ja_JP.UTF-8 MANWIDTH=" + std::to_string(width) + " man -l " +
                              shell_quoted(std::string(IMGWIDEN_SOURCE_DIR) + "/" + page) + " 2>/dev/null";
  return output_of(command);
}

#define IMGWIDEN_SKIP_WITHOUT_JAPANESE_MAN()                                                                     \
  do {                                                                                                           \
    IMGWIDEN_SKIP_WITHOUT(std::system("command -v man >/dev/null 2>&1") == 0,                                    \
                          "rendering the manual page needs man (man-db)");                                       \
    IMGWIDEN_SKIP_WITHOUT(std::system("locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'") == 0,                    \
                          "rendering the Japanese manual page needs the ja_JP.UTF-8 locale (locale-gen)");       \
  } while (false)

// Japanese typesetting never ends a line on an opening bracket, nor starts
// one with a closing bracket, a comma or a full stop; whatever the width of
// the terminal.
TEST(ManPages, JapaneseBreaksLinesWhereJapaneseAllows) {
  IMGWIDEN_SKIP_WITHOUT_JAPANESE_MAN();
  const std::u32string opening = U"「（『【〈《〔［";
  const std::u32string closing = U"」）』】〉》〕］、。";
  for (const char* page : kJapanesePages) {
    for (const int width : {60, 70, 80, 100, 120}) {
      std::istringstream lines(japanese_manual_page(page, width));
      std::string line;
      while (std::getline(lines, line)) {
        const std::u32string text = utf32(line);
        const auto first = text.find_first_not_of(U' ');
        const auto last = text.find_last_not_of(U' ');
        if (first == std::u32string::npos) continue;
        EXPECT_EQ(opening.find(text[last]), std::u32string::npos)
            << page << " at " << width << " columns: a line ends on a bracket: " << line;
        EXPECT_EQ(closing.find(text[first]), std::u32string::npos)
            << page << " at " << width << " columns: a line starts with " << line;
      }
    }
  }
}

// Japanese has no spaces between words: a space between two of its
// characters, or after its comma or full stop, is a line break of the
// source, or a macro, showing through.
TEST(ManPages, JapaneseShowsNoSpaceBetweenJapaneseCharacters) {
  IMGWIDEN_SKIP_WITHOUT_JAPANESE_MAN();
  for (const char* page : kJapanesePages) {
    const std::string rendered = japanese_manual_page(page, 1000);
    ASSERT_NE(rendered.find("バックアップ"), std::string::npos) << "man rendered no Japanese of " << page << ": " << rendered;
    std::istringstream lines(rendered);
    std::string line;
    while (std::getline(lines, line)) {
      const std::u32string text = utf32(line.substr(std::min(line.find_first_not_of(' '), line.size())));
      for (std::size_t at = 1; at + 1 < text.size(); ++at) {
        if (text[at] != U' ') continue;
        const char32_t before = text[at - 1];
        const char32_t after = text[at + 1];
        EXPECT_FALSE((japanese(before) && japanese(after)) || before == U'、' || before == U'。')
            << page << ": a space between Japanese characters: " << line;
      }
    }
  }
}

}  // namespace
