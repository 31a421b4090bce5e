// What the tests share on every system they run on: the images, the tool's
// texts, and the files as the tests read and write them. How a tool is run,
// and the folders and encodings that needs, are the system's own:
// test_support.cpp on POSIX systems, test_support_win32.cpp on Windows.
#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// A xorshift generator with a fixed seed, so each call returns the same bytes. The header is noise
// as well, which shows up any byte that widening changes without need.
Bytes source_image() {
  Bytes image(153008);
  std::uint32_t state = 0x9E3779B9u;
  for (std::size_t i = 0; i < image.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    image[i] = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

// Builds the result independently of the tool. `source` must be 153008 bytes long, as the offsets
// below are absolute; six cylinders of 16 sectors, each 16 + 256 bytes, add 26112 and give 179120.
Bytes expected_widened(const Bytes& source) {
  Bytes image = source;
  const Bytes disk_size = {0xB0, 0xBB, 0x02, 0x00};  // 179120
  std::copy(disk_size.begin(), disk_size.end(), image.begin() + 0x1C);

  // Cylinders 35 to 40: the head-0 entry, then a zero head-1 entry.
  const Bytes table = {
      0xB0, 0x55, 0x02, 0x00, 0, 0, 0, 0,  // 153008
      0xB0, 0x66, 0x02, 0x00, 0, 0, 0, 0,  // 157360
      0xB0, 0x77, 0x02, 0x00, 0, 0, 0, 0,  // 161712
      0xB0, 0x88, 0x02, 0x00, 0, 0, 0, 0,  // 166064
      0xB0, 0x99, 0x02, 0x00, 0, 0, 0, 0,  // 170416
      0xB0, 0xAA, 0x02, 0x00, 0, 0, 0, 0,  // 174768
  };
  // The D88 track table starts at 0x20 with four bytes per track and two heads per cylinder, so
  // cylinder 35 is at 0x20 + 35 * 2 * 4 = 0x138.
  std::copy(table.begin(), table.end(), image.begin() + 0x138);

  for (int cylinder = 35; cylinder <= 40; ++cylinder) {
    for (int sector = 1; sector <= 16; ++sector) {
      const Bytes header = {static_cast<std::uint8_t>(cylinder), 0, static_cast<std::uint8_t>(sector),
                            1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
      image.insert(image.end(), header.begin(), header.end());
      image.insert(image.end(), 256, 0xFF);
    }
  }
  // The first two data bytes of cylinder 35, sector 1: 153008 plus its 16-byte header. They
  // replace the 0xFF fill, so this must come after the loop.
  image[153024] = 0x02;
  image[153025] = 0xCB;
  return image;
}

std::uint32_t le32(const Bytes& bytes, std::size_t at) {
  // The top byte is widened before its shift, because as an int a value of 0x80 or more would
  // reach the sign bit. B0 BB 02 00 reads as 179120. The caller must make sure that four bytes
  // exist at `at`.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(native_path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(native_path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffer, so a write that fails only then, as on a full disk, is still
  // caught by the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  // Looks at the name itself without following a link, so a dangling link counts as existing. A
  // failed lookup counts as absent.
  return fs::exists(fs::symlink_status(native_path(path), ec));
}

namespace {

void dump_row(std::ostringstream& out, const char* label, const Bytes& bytes, std::size_t from) {
  char line[128];
  std::snprintf(line, sizeof line, "%s %08zx:", label, from);
  out << line;
  // Stops at the end of the data; a row wholly beyond it shows only its label and offset.
  for (std::size_t i = from; i < from + 16 && i < bytes.size(); ++i) {
    std::snprintf(line, sizeof line, " %02x", bytes[i]);
    out << line;
  }
  out << '\n';
}

}  // namespace

::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  // Given both ends, std::mismatch stops at the shorter range. If one is a prefix of the other,
  // the reported offset is the shorter length.
  const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (mismatch.first == actual.end() && mismatch.second == expected.end()) {
    return ::testing::AssertionSuccess();
  }
  const std::size_t at = static_cast<std::size_t>(mismatch.first - actual.begin());
  std::ostringstream out;
  out << "sizes " << actual.size() << " (actual) and " << expected.size()
      << " (expected); first difference at offset " << at << "\n";
  const std::size_t start = (at / 16) * 16;
  // Shows two rows either side of the difference: for offset 0x405, rows 0x3E0 to 0x420. Near the
  // start it begins at 0, as the unsigned subtraction would wrap.
  for (std::size_t row = start >= 32 ? start - 32 : 0; row <= start + 32; row += 16) {
    dump_row(out, "actual  ", actual, row);
    dump_row(out, "expected", expected, row);
  }
  return ::testing::AssertionFailure() << out.str();
}

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::string tool_path() { return env_or("IMGWIDEN_TOOL", IMGWIDEN_TOOL); }
std::string emulator() { return env_or("IMGWIDEN_EMULATOR", ""); }
bool in_ci() { return env_or("CI", "") == "true"; }

bool runs_windows_program() {
  const std::string program = tool_path();
  // Judged by the name alone, with ".exe" in lower case; the size check keeps the subtraction from
  // wrapping.
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

std::string message(const std::string& utf8) {
  // Line ends are added after the conversion, which is harmless because no second byte of a
  // Shift-JIS character equals a newline.
  const std::string text = shift_jis(utf8);
  if (!runs_windows_program()) return text;
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

const std::string kTitleAndUsageText = " 66のワープロに、35-40番トラックを追加します。Ver.1.0\n\n"
                                       " 使い方: imgwiden.exe [66のワープロのファイル.d88]　\n";
const std::string kWrongSizeText = "ファイルサイズが、153008　バイトではないので、処理を中止しました\n";
const std::string kBackedUpText = "ファイルをバックアップしました。\n";
const std::string kDoneText = "35-40番トラックを追加しました。";
std::string open_failed(const std::string& path) { return " '" + path + "' ファイルのオープンに失敗しました。\n"; }
std::string write_failed(const std::string& path) { return " '" + path + "' ファイルの書き込みに失敗しました。\n"; }

std::string open_failed_with_bytes(const std::string& path_bytes) {
  // The path goes in after the conversion, so its bytes appear exactly as given, even if they
  // aren't valid UTF-8.
  std::string text = message(open_failed("%s"));
  return text.replace(text.find("%s"), 2, path_bytes);
}

std::vector<std::string> folder_command(const std::string& program) {
  return beside_tool(runs_windows_program() ? program + ".exe" : program);
}

std::vector<std::string> beside_tool(const std::string& program) {
  std::vector<std::string> command;
  // The emulator must come first, as it is the program run and takes the tool's path as its
  // argument.
  if (!emulator().empty()) command.push_back(emulator());
  // UTF-8 both ways: on Windows a path's narrow string is not taken as
  // UTF-8, and a build in "マイ ドキュメント" would name another folder.
  command.push_back((fs::u8path(tool_path()).parent_path() / fs::u8path(program)).u8string());
  return command;
}
