#include "image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The first data bytes of cylinder 35, sector 1. The word processor's disks
// carry these in the first new sector; the rest of the new space is blank.
constexpr std::uint8_t kFirstSectorMark[] = {0x02, 0xCB};

void put_le16(std::uint8_t* p, unsigned long value) {
  p[0] = static_cast<std::uint8_t>(value & 0xFF);
  p[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

bool write_at(std::FILE* file, long offset, const std::uint8_t* bytes, std::size_t size) {
  return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, size, file) == size;
}

void put_le32(std::uint8_t* p, unsigned long value) {
  put_le16(p, value & 0xFFFF);
  put_le16(p + 2, (value >> 16) & 0xFFFF);
}

// Double density, no deleted-data mark, status 0: the bytes 6 to 13 stay 0.
// The data reads 0xFF, as a freshly formatted sector does.
void put_blank_sector_record(std::uint8_t* record, int cylinder, int sector) {
  std::memset(record, 0, kSectorHeaderSize);
  record[0] = static_cast<std::uint8_t>(cylinder);
  record[1] = 0;  // head
  record[2] = static_cast<std::uint8_t>(sector);
  record[3] = kSizeCode;
  put_le16(record + 4, kSectorsPerTrack);
  put_le16(record + 14, kSectorDataSize);
  std::memset(record + kSectorHeaderSize, 0xFF, kSectorDataSize);
}

const std::uint8_t* new_tracks() {
  static const struct Tracks {
    std::uint8_t bytes[kNewTracksSize];
    Tracks() {
      std::uint8_t* record = bytes;
      for (int cylinder = kSourceCylinders; cylinder < kExtendedCylinders; ++cylinder) {
        for (int sector = kFirstSector; sector < kFirstSector + kSectorsPerTrack; ++sector) {
          put_blank_sector_record(record, cylinder, sector);
          record += kSectorRecordSize;
        }
      }
      std::memcpy(bytes + kSectorHeaderSize, kFirstSectorMark, sizeof kFirstSectorMark);
    }
  } tracks;
  return tracks.bytes;
}

bool append_tracks(std::FILE* image) {
  // The absolute seek also clears an end-of-file indicator left by the
  // driver's reading and lets the stream switch from reading to writing.
  return write_at(image, kSourceImageSize, new_tracks(), kNewTracksSize);
}

void build_widened_header(const std::uint8_t* header, std::uint8_t* changed) {
  std::memcpy(changed, header + kChangedHeaderOffset, kChangedHeaderSize);
  put_le32(changed + (kDiskSizeOffset - kChangedHeaderOffset), kExtendedImageSize);
  for (int cylinder = kSourceCylinders; cylinder < kExtendedCylinders; ++cylinder) {
    std::uint8_t* entry = changed + (table_entry_offset(cylinder) - kChangedHeaderOffset);
    put_le32(entry, track_offset(cylinder));
    // Head 1 is cleared, whatever it held, so no reader takes the disk for
    // double-sided.
    put_le32(entry + kTableEntrySize, 0);
  }
}

bool write_widened_header(std::FILE* image, const std::uint8_t* header) {
  std::uint8_t changed[kChangedHeaderSize];
  build_widened_header(header, changed);
  return write_at(image, kChangedHeaderOffset, changed, sizeof changed);
}
