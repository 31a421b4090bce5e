// Geometry of the one kind of D88 image this tool widens, and the writer of
// its new cylinders.
#ifndef IMGWIDEN_IMAGE_H
#define IMGWIDEN_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// D88 byte map, as far as the tool relies on it. Every multi-byte value is
// little-endian.
//
//   0x000   17      disk name, ending in a zero byte
//   0x011    9      reserved
//   0x01A    1      write protect (0x00: none)
//   0x01B    1      media type (0x00: 2D)
//   0x01C    4      disk size: the length of the whole image file
//   0x020  164 x 4  track table: file offset of a track's first sector
//                   record, indexed by cylinder * 2 + head; 0 = no track
//   0x2B0           track data, track after track
//
// A track is 16 sector records; a record is a 16-byte sector header
//
//   C H R N | sectors(le16) | density deleted status | reserved(5) | length(le16)
//
// followed by the sector's data. The disks served here are single-sided:
// head 0 only, so every head-1 table entry is 0.
inline constexpr long kDiskNameSize = 17;
inline constexpr long kDiskSizeOffset = 0x1C;
inline constexpr long kTrackTableOffset = 0x20;
inline constexpr long kTableEntrySize = 4;
inline constexpr long kHeadsInTable = 2;
inline constexpr long kHeaderSize = 0x2B0;

inline constexpr int kSectorsPerTrack = 16;
inline constexpr int kFirstSector = 1;
inline constexpr long kSectorDataSize = 256;
inline constexpr int kSizeCode = 1;  // N: 128 << 1 = 256 bytes
inline constexpr long kSectorHeaderSize = 16;
inline constexpr long kSectorRecordSize = kSectorHeaderSize + kSectorDataSize;
inline constexpr long kTrackSize = kSectorsPerTrack * kSectorRecordSize;

inline constexpr int kSourceCylinders = 35;    // cylinders 0 to 34
inline constexpr int kExtendedCylinders = 41;  // cylinders 0 to 40
inline constexpr int kNewCylinders = kExtendedCylinders - kSourceCylinders;

inline constexpr long kSourceImageSize = kHeaderSize + kSourceCylinders * kTrackSize;
inline constexpr long kExtendedImageSize = kHeaderSize + kExtendedCylinders * kTrackSize;
inline constexpr long kNewTracksSize = kExtendedImageSize - kSourceImageSize;

constexpr long track_offset(int cylinder) { return kHeaderSize + cylinder * kTrackSize; }
constexpr long table_entry_offset(int cylinder) {
  return kTrackTableOffset + cylinder * kHeadsInTable * kTableEntrySize;
}

// The part of the header that widening changes: the disk size and the new
// cylinders' table entries, with the old entries between them.
inline constexpr long kChangedHeaderOffset = kDiskSizeOffset;
inline constexpr long kChangedHeaderSize = table_entry_offset(kExtendedCylinders) - kChangedHeaderOffset;

static_assert(kTrackSize == 4352, "16 records of 16 + 256 bytes");
static_assert(kSourceImageSize == 153008, "the size users' images have");
static_assert(kExtendedImageSize == 179120, "the size the widened image has");
static_assert(table_entry_offset(kExtendedCylinders) <= kHeaderSize,
              "the new cylinders' table entries lie inside the header");
// A medium writes a 512-byte sector whole, so a crash leaves the changed
// header either all old or all new.
static_assert(kChangedHeaderOffset + kChangedHeaderSize <= 512,
              "the changed header lies in the first sector");

// Little-endian, as every multi-byte value of the format.
void put_le32(std::uint8_t* p, unsigned long value);

// A sector record of a freshly formatted track: the sector header for
// (cylinder, head 0, sector), then the data, blank.
void put_blank_sector_record(std::uint8_t* record, int cylinder, int sector);

// A blank formatted image of the kind the tool widens, kSourceImageSize
// bytes, named as a sample: something to try the tool on.
void build_sample_image(std::uint8_t* image);

// Writes that sample to a new or truncated file; false, with no file left,
// when it could not be written whole.
bool write_sample_image(const char* path);

// Writes `size` bytes at `offset` from the start of the file; false when the
// seek or the write failed.
[[nodiscard]] bool write_at(std::FILE* file, long offset, const std::uint8_t* bytes, std::size_t size);

// The bytes widening appends at kSourceImageSize, kNewTracksSize of them:
// the new cylinders' sector records, the same for every image.
const std::uint8_t* new_tracks();

// Fills `changed`, kChangedHeaderSize bytes, with what widening writes at
// kChangedHeaderOffset: the disk size and the head-0 and head-1 table entries
// of the new cylinders, and between them the bytes of `header`, the image's
// first kHeaderSize bytes as read before the change.
void build_widened_header(const std::uint8_t* header, std::uint8_t* changed);

// What an image is to the backup beside it, from their bytes alone: whether
// putting the backup's bytes back would lose anything.
enum class History {
  kSame,         // the same bytes already
  kWidened,      // exactly the backup widened
  kCutShort,     // the backup, then a prefix of the new tracks: a widening cut
                 // short before its header was written
  kEdited,       // longer than the backup, but neither of those: changed since
                 // it was widened, or widened from another backup
  kNotWidened,   // the backup's size, or another, and not the backup
  kBackupSize,   // the backup is not kSourceImageSize bytes: no original
};
History history_of(const std::uint8_t* image, std::size_t image_size, const std::uint8_t* backup,
                   std::size_t backup_size);

// Widening takes two steps, and the driver forces the image onto the medium
// between them: first the new cylinders' sector records, which nothing points
// at yet, then the header that points at them. Until the header is written
// the image reads as the original, just longer, at every moment. Both write
// through the driver's stream on the image, opened "r+b", unbuffered, on a
// file of exactly kSourceImageSize bytes; the driver closes it.

// Appends the sector records of the new cylinders at kSourceImageSize.
// Reads nothing. The stream may be at any position, even at end of file; on
// return it stands at kExtendedImageSize. Returns false when the seek or the
// write failed.
[[nodiscard]] bool append_tracks(std::FILE* image);

// Writes the disk size and the head-0 and head-1 table entries of the new
// cylinders, in one write of kChangedHeaderSize bytes at
// kChangedHeaderOffset; the bytes between them are taken from `header`, the
// image's first kHeaderSize bytes as read before the change. Returns false
// when the seek or the write failed.
[[nodiscard]] bool write_widened_header(std::FILE* image, const std::uint8_t* header);

#endif
