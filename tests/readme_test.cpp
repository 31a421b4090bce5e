// The English and the Japanese README stay in step: every command block of
// the English one stands in the Japanese one as it is. Both, and both man
// pages, show every message exactly as the tool prints it.
#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::string read_text(const std::string& name) {
  const Bytes bytes = read_file(std::string(IMGWIDEN_SOURCE_DIR) + "/" + name);
  return std::string(bytes.begin(), bytes.end());
}

// The fenced blocks, fences included, so that a block's language stays too.
std::vector<std::string> command_blocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::istringstream lines(markdown);
  std::string line;
  std::string block;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line.rfind("```", 0) == 0) {
      block += line + "\n";
      if (inside) blocks.push_back(block);
      if (inside) block.clear();
      inside = !inside;
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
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

TEST(Readmes, JapaneseHoldsEveryCommandBlockOfTheEnglish) {
  const std::string english = read_text("README.md");
  const std::string japanese = read_text("README.ja.md");
  const auto blocks = command_blocks(english);
  ASSERT_FALSE(blocks.empty());
  for (const std::string& block : blocks) {
    EXPECT_NE(japanese.find(block), std::string::npos) << "README.ja.md lacks\n" << block;
  }
  EXPECT_EQ(command_blocks(japanese).size(), blocks.size()) << "README.ja.md has commands README.md lacks";
}

TEST(Readmes, BothShowEveryMessageAsTheToolPrintsIt) {
  for (const char* readme : {"README.md", "README.ja.md"}) {
    const std::string text = read_text(readme);
    for (const std::string& line : message_lines()) {
      EXPECT_NE(text.find("`" + line + "`"), std::string::npos) << readme << " lacks `" << line << "`";
    }
  }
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

}  // namespace
