// The blank sample the build makes, read as any D88 reader would read it.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The low byte comes first, so bytes 0x00 0x01 give 256. Indexing is unchecked: at + 1 must lie
// inside the image.
unsigned le16(const Bytes& bytes, std::size_t at) { return bytes[at] | bytes[at + 1] << 8; }

TEST(Sample, IsABlankFormattedSingleSidedImageOf35Cylinders) {
  const Bytes image = read_file(IMGWIDEN_SAMPLE);
  ASSERT_EQ(image.size(), 153008u);
  // The string ends at the first zero byte, so this also checks that the name is terminated.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data())), "SAMPLE") << "the disk's name";
  EXPECT_EQ(image[0x1A], 0) << "write-protected";
  EXPECT_EQ(image[0x1B], 0) << "not a 2D disk";
  EXPECT_EQ(le32(image, 0x1C), image.size()) << "the size field";
  // The table's 164 four-byte entries fill 0x20 up to 0x2B0, where the first track starts. Only
  // even indexes 0 to 68 hold tracks.
  for (unsigned index = 0; index < 164; ++index) {
    const unsigned cylinder = index / 2;
    const bool present = index % 2 == 0 && cylinder < 35;
    const std::uint32_t entry = le32(image, 0x20 + 4 * index);
    SCOPED_TRACE("cylinder " + std::to_string(cylinder) + " head " + std::to_string(index % 2));
    if (!present) {
      EXPECT_EQ(entry, 0u);
      continue;
    }
    // A track takes 16 * (16 + 256) = 0x1100 bytes, so cylinder 1 starts at 0x13B0 and cylinder 34
    // ends at 153008, the image's size. A wrong entry stops the test before it serves as an
    // offset.
    ASSERT_EQ(entry, 0x2B0 + 0x1100 * cylinder) << "the track is not where the table says";
    for (unsigned record = 0; record < 16; ++record) {
      const std::size_t at = entry + record * (16 + 256);
      SCOPED_TRACE("record " + std::to_string(record));
      EXPECT_EQ(image[at], cylinder) << "C";
      EXPECT_EQ(image[at + 1], 0) << "H";
      EXPECT_EQ(image[at + 2], record + 1) << "R";
      EXPECT_EQ(image[at + 3], 1) << "N: 256 bytes";
      EXPECT_EQ(le16(image, at + 4), 16u) << "sectors in the track";
      EXPECT_EQ(le16(image, at + 14), 256u) << "data length";
      EXPECT_EQ(std::count(image.begin() + at + 16, image.begin() + at + 16 + 256, 0xFF), 256) << "not blank";
    }
  }
}

}  // namespace
