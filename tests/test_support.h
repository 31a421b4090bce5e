// Fixtures and helpers shared by the appender's tests and the end-to-end tests.
#ifndef IMGWIDEN_TEST_SUPPORT_H
#define IMGWIDEN_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A 153008-byte image whose every byte depends on its position, so a shifted,
// dropped or misplaced byte shows. Every byte value occurs, 0x0A, 0x0D, 0x1A
// and 0xFF among them, which text-mode I/O would mangle.
Bytes source_image();

// What the tool must make of `source`, built from the byte values readers
// expect rather than from the tool's own constants.
Bytes expected_widened(const Bytes& source);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);

// Passes when both are equal; otherwise says where they first differ, with a
// hexdump of the bytes around that place.
::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected);

// A fresh directory, removed with its contents at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

// `utf8` converted to Shift-JIS (code page 932).
std::string shift_jis(const std::string& utf8);

#endif
