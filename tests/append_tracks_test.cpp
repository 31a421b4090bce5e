// The appender in-process, on a real file, checked against what readers of a
// D88 image rely on.
#include "image.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The table starts at 0x20 with four bytes per entry and two entries per cylinder, head 0 first:
// cylinder 35, head 0 is index 70, at 0x20 + 280 = 0x138.
constexpr std::size_t kTableEntry(int cylinder, int head) { return 0x20 + 4 * (2 * cylinder + head); }

class AppendTracks : public ::testing::Test {
 protected:
  // Leaves the stream as the driver hands it over: read to its end, with
  // the end-of-file indicator set.
  void open_image(const char* mode) {
    write_file(path_, source_);
    image_ = std::fopen(path_.c_str(), mode);
    ASSERT_NE(image_, nullptr);
    // C lets an update stream go from reading to writing without a seek only once a read has met
    // end of file, so the loop must run until EOF.
    while (std::fgetc(image_) != EOF) {
    }
    ASSERT_TRUE(std::feof(image_));
  }

  // Appends the tracks, then rewrites the header, on one open stream. The bytes are read back only
  // after fclose has flushed them.
  Bytes widen() {
    open_image("r+b");
    EXPECT_TRUE(append_tracks(image_));
    // The append must end exactly at the new length: 153008 + 6 cylinders * 16 sectors * 272 bytes
    // = 179120.
    EXPECT_EQ(std::ftell(image_), 179120);
    EXPECT_TRUE(write_widened_header(image_, source_.data()));
    EXPECT_EQ(std::fclose(image_), 0);
    return read_file(path_);
  }

  TempDir dir_;
  // Initialised from dir_, so it must stay declared after it.
  std::string path_ = dir_ / "disk.d88";
  // No teardown closes this: each test, or widen(), must do so.
  std::FILE* image_ = nullptr;
  Bytes source_ = source_image();
};

TEST_F(AppendTracks, SizeFieldMatchesTheWidenedLength) {
  const Bytes image = widen();
  ASSERT_EQ(image.size(), 179120u);
  EXPECT_EQ(le32(image, 0x1C), image.size());
}

TEST_F(AppendTracks, EveryOtherByteOfTheSourceIsKept) {
  const Bytes image = widen();
  // Stops the test here on a short image, since the iterator ranges below would run past its end.
  ASSERT_EQ(image.size(), 179120u);
  const Bytes before(source_.begin(), source_.begin() + 0x1C);
  const Bytes old_entries(source_.begin() + 0x20, source_.begin() + kTableEntry(35, 0));
  // Skips the twelve entries of cylinders 35 to 40, indexes 70 to 81, which the widening may
  // change.
  const Bytes later_entries(source_.begin() + kTableEntry(41, 0), source_.end());
  EXPECT_TRUE(SameBytes(Bytes(image.begin(), image.begin() + 0x1C), before)) << "header";
  EXPECT_TRUE(SameBytes(Bytes(image.begin() + 0x20, image.begin() + kTableEntry(35, 0)), old_entries))
      << "table entries of cylinders 0 to 34";
  EXPECT_TRUE(SameBytes(Bytes(image.begin() + kTableEntry(41, 0), image.begin() + 153008), later_entries))
      << "table entries from index 82 on, and tracks 0 to 34";
}

TEST_F(AppendTracks, NewTableEntriesPointAtTheirCylindersFirstSector) {
  const Bytes image = widen();
  ASSERT_EQ(image.size(), 179120u);
  for (int cylinder = 35; cylinder <= 40; ++cylinder) {
    SCOPED_TRACE("cylinder " + std::to_string(cylinder));
    const std::uint32_t track = le32(image, kTableEntry(cylinder, 0));
    // Cylinder 35 gives 688 + 152320 = 153008, the old end of the image; cylinder 40 gives 174768,
    // one track short of the new end.
    EXPECT_EQ(track, 688u + 4352u * cylinder);
    ASSERT_LE(track + 16, image.size());
    EXPECT_EQ(image[track], cylinder);  // C
    EXPECT_EQ(image[track + 1], 0);     // H
    EXPECT_EQ(image[track + 2], 1);     // R
    EXPECT_EQ(image[track + 3], 1);     // N
    EXPECT_EQ(le32(image, kTableEntry(cylinder, 1)), 0u) << "head 1 must read as absent";
  }
}

TEST_F(AppendTracks, NewSectorsAreAddressedInOrderAndBlank) {
  const Bytes image = widen();
  ASSERT_EQ(image.size(), 179120u);
  std::size_t at = 153008;
  for (int cylinder = 35; cylinder <= 40; ++cylinder) {
    for (int sector = 1; sector <= 16; ++sector) {
      SCOPED_TRACE("cylinder " + std::to_string(cylinder) + " sector " + std::to_string(sector));
      const Bytes header(image.begin() + at, image.begin() + at + 16);
      // The two-byte fields are little-endian: 0x10, 0 is 16 sectors in the track, and the closing
      // 0, 0x01 is 256 data bytes.
      const Bytes expected_header = {static_cast<std::uint8_t>(cylinder), 0, static_cast<std::uint8_t>(sector),
                                     1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
      EXPECT_TRUE(SameBytes(header, expected_header));
      Bytes expected_data(256, 0xFF);
      // Of the 96 new sectors only the first differs from plain 0xFF, in its first two bytes.
      if (cylinder == 35 && sector == 1) {
        expected_data[0] = 0x02;
        expected_data[1] = 0xCB;
      }
      EXPECT_TRUE(SameBytes(Bytes(image.begin() + at + 16, image.begin() + at + 272), expected_data));
      at += 272;
    }
  }
  // Nothing may follow the last record.
  EXPECT_EQ(at, image.size());
}

TEST_F(AppendTracks, ReportsAStreamThatCannotBeWritten) {
  open_image("rb");
  EXPECT_FALSE(append_tracks(image_));
  // Called although the append has failed, so that each function must report the read-only stream
  // itself.
  EXPECT_FALSE(write_widened_header(image_, source_.data()));
  std::fclose(image_);
  EXPECT_TRUE(SameBytes(read_file(path_), source_));
}

}  // namespace
