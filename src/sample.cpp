#include "image.h"

#include <cstdio>
#include <cstring>

namespace {

// In the name field, so that no one takes the sample for a disk of theirs.
constexpr char kSampleName[kDiskNameSize] = "SAMPLE";

}  // namespace

void build_sample_image(std::uint8_t* image) {
  // Not write-protected, media type 2D: both zero, as is the reserved space.
  std::memset(image, 0, kHeaderSize);
  std::memcpy(image, kSampleName, sizeof kSampleName);
  put_le32(image + kDiskSizeOffset, kSourceImageSize);
  for (int cylinder = 0; cylinder < kSourceCylinders; ++cylinder) {
    put_le32(image + table_entry_offset(cylinder), track_offset(cylinder));
    std::uint8_t* record = image + track_offset(cylinder);
    for (int sector = kFirstSector; sector < kFirstSector + kSectorsPerTrack; ++sector) {
      put_blank_sector_record(record, cylinder, sector);
      record += kSectorRecordSize;
    }
  }
}

bool write_sample_image(const char* path) {
  static std::uint8_t image[kSourceImageSize];
  build_sample_image(image);
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(image, 1, sizeof image, file) == sizeof image;
  if (std::fclose(file) != 0 || !written) {
    std::remove(path);
    return false;
  }
  return true;
}
