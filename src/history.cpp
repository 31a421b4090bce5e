#include "image.h"

#include <cstring>

// Only the two states widening passes through hold nothing but the backup's
// bytes: every byte after the original is a new track's, at its own place,
// and the header is the original's until the last write changes it.
History history_of(const std::uint8_t* image, std::size_t image_size, const std::uint8_t* backup,
                   std::size_t backup_size) {
  if (backup_size != kSourceImageSize) return History::kBackupSize;
  if (image_size == kSourceImageSize) {
    return std::memcmp(image, backup, kSourceImageSize) == 0 ? History::kSame : History::kNotWidened;
  }
  if (image_size < kSourceImageSize || image_size > kExtendedImageSize) return History::kNotWidened;
  const std::size_t appended = image_size - kSourceImageSize;
  if (std::memcmp(image + kSourceImageSize, new_tracks(), appended) != 0) return History::kEdited;
  if (std::memcmp(image, backup, kSourceImageSize) == 0) return History::kCutShort;
  if (image_size != kExtendedImageSize) return History::kEdited;
  // Widened: the changed header as widening writes it, and every other byte
  // of the original as it was.
  std::uint8_t changed[kChangedHeaderSize];
  build_widened_header(backup, changed);
  const std::uint8_t* after = image + kChangedHeaderOffset + kChangedHeaderSize;
  const std::size_t rest = kSourceImageSize - (kChangedHeaderOffset + kChangedHeaderSize);
  const bool widened = std::memcmp(image, backup, kChangedHeaderOffset) == 0 &&
                       std::memcmp(image + kChangedHeaderOffset, changed, sizeof changed) == 0 &&
                       std::memcmp(after, backup + kChangedHeaderOffset + kChangedHeaderSize, rest) == 0;
  return widened ? History::kWidened : History::kEdited;
}
