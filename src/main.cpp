// imgwiden: widens a 35-cylinder D88 image of the 66 word processor to 41
// cylinders in place, after copying it to <image>.bak.
#include "image.h"
#include "platform.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The messages are Shift-JIS bytes, so neither the source encoding nor the
// compiler's execution character set can change them. A string is split
// where a \x escape would otherwise swallow the letter after it.

// " 66のワープロに、35-40番トラックを追加します。Ver.1.0\n\n"
constexpr char kTitle[] =
    " 66\x82\xCC\x83\x8F\x81[\x83v\x83\x8D\x82\xC9\x81" "A35-40\x94\xD4\x83g\x83\x89\x83"
    "b\x83N\x82\xF0\x92\xC7\x89\xC1\x82\xB5\x82\xDC\x82\xB7\x81" "BVer.1.0\n\n";
// " 使い方: imgwiden.exe [66のワープロのファイル.d88]　\n" (an ideographic space before \n)
constexpr char kUsage[] =
    " \x8Eg\x82\xA2\x95\xFB: imgwiden.exe [66\x82\xCC\x83\x8F\x81[\x83v\x83\x8D\x82\xCC\x83t"
    "\x83@\x83" "C\x83\x8B.d88]\x81@\n";
// " '%s' ファイルのオープンに失敗しました。\n"
constexpr char kOpenFailed[] =
    " '%s' \x83t\x83@\x83" "C\x83\x8B\x82\xCC\x83I\x81[\x83v\x83\x93\x82\xC9\x8E\xB8\x94s\x82"
    "\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B\n";
// "ファイルサイズが、153008　バイトではないので、処理を中止しました\n" (an ideographic space after 153008)
constexpr char kWrongSize[] =
    "\x83t\x83@\x83" "C\x83\x8B\x83T\x83" "C\x83Y\x82\xAA\x81" "A153008\x81@\x83o\x83"
    "C\x83g\x82\xC5\x82\xCD\x82\xC8\x82\xA2\x82\xCC\x82\xC5\x81" "A\x8F\x88\x97\x9D\x82\xF0"
    "\x92\x86\x8E~\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n";
// "ファイルをバックアップしました。\n"
constexpr char kBackedUp[] =
    "\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x83o\x83" "b\x83N\x83" "A\x83" "b\x83v\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD\x81" "B\n";
// "35-40番トラックを追加しました。" (no line feed: the prompt follows it)
constexpr char kDone[] =
    "35-40\x94\xD4\x83g\x83\x89\x83" "b\x83N\x82\xF0\x92\xC7\x89\xC1\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD\x81" "B";
// " '%s' ファイルの書き込みに失敗しました。\n"
constexpr char kWriteFailed[] =
    " '%s' \x83t\x83@\x83" "C\x83\x8B\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8"
    "\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B\n";

constexpr int kFailed = 1;  // the only status that is not 0: the image could not be changed

bool read_at(std::FILE* file, long offset, std::uint8_t* bytes, std::size_t size) {
  return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(bytes, 1, size, file) == size;
}

// Copies the whole image into the backup stream. Counts every byte, so a
// read that ends early can never pass for a full copy.
bool copy_image(std::FILE* backup) {
  if (std::fseek(image_stream, 0, SEEK_SET) != 0) return false;
  std::uint8_t block[16384];
  long copied = 0;
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, image_stream)) > 0) {
    if (std::fwrite(block, 1, got, backup) != got) return false;
    copied += static_cast<long>(got);
  }
  return !std::ferror(image_stream) && copied == kSourceImageSize;
}

// Writes <image>.bak and forces it onto the medium. Returns false, and leaves
// no backup file behind, when the backup cannot be created or was not written
// whole.
bool back_up(const Path& backup_path) {
  // "wb" truncates: were the backup path a link to the image itself, that
  // would wipe the image before a byte of it is copied. A name that cannot
  // even be looked at might be such a link.
  bool is_new = false;
  errno = 0;
  if (std::FILE* existing = open_file(backup_path, "rb")) {
    const bool is_image = may_be_same_file(image_stream, existing);
    std::fclose(existing);  // opened only to be looked at
    if (is_image) return false;
  } else if (errno == ENOENT) {
    is_new = true;
  } else {
    return false;
  }

  std::FILE* backup = open_file(backup_path, "wb");
  if (backup == nullptr) return false;
  // A full disk often shows itself only when the last block is flushed, and
  // a failing medium only when the cache is written back.
  bool whole = copy_image(backup) && flush_to_medium(backup);
  if (std::fclose(backup) != 0) whole = false;
  // A new file's name lives in its folder: without it the synced data could
  // not be found after a power cut.
  if (whole && is_new && !sync_folder_of(backup_path)) whole = false;
  if (!whole) remove_file(backup_path);
  return whole;
}

// Puts a failed change back: the appended tracks cut off, the header and
// table as they were. The image is opened afresh rather than repaired through
// the failed stream, which may still hold new bytes that a later close would
// write back past the end. A failure here leaves nothing more to try; the
// caller reports the failure all the same.
void restore_image(const Path& path, const std::uint8_t* original_head) {
  std::FILE* image = open_file(path, "r+b");
  if (image == nullptr) return;
  // Each step is worth doing even when the other fails: the original header
  // over a too-long file still leaves every original byte readable.
  resize_open_file(image, kSourceImageSize);
  std::fwrite(original_head, 1, kHeaderSize, image);
  flush_to_medium(image);
  std::fclose(image);
}

}  // namespace

int run(const std::vector<Path>& args) {
  if (args.size() < 2) {
    std::fputs(kTitle, stdout);
    std::fputs(kUsage, stdout);
    return 0;
  }
  const Path& path = args[1];
  const Path backup_path = with_suffix(path, ".bak");
  const std::string shown = printable(path);

  image_stream = open_file(path, "r+b");
  if (image_stream == nullptr) {
    std::printf(kOpenFailed, shown.c_str());
    return 0;
  }
  // A file that cannot be measured or read was not shown to have the wrong
  // size: it is reported as one that cannot be opened.
  const long size = std::fseek(image_stream, 0, SEEK_END) == 0 ? std::ftell(image_stream) : -1;
  if (size != kSourceImageSize) {
    std::fclose(image_stream);  // nothing was written
    if (size < 0) {
      std::printf(kOpenFailed, shown.c_str());
    } else {
      std::fputs(kWrongSize, stdout);
    }
    return 0;
  }

  // Kept so that a change that fails halfway can be undone, with or without
  // a backup: the appender overwrites nothing outside the header and table.
  std::uint8_t original_head[kHeaderSize];
  if (!read_at(image_stream, 0, original_head, sizeof original_head)) {
    std::fclose(image_stream);  // nothing was written
    std::printf(kOpenFailed, shown.c_str());
    return 0;
  }

  if (back_up(backup_path)) std::fputs(kBackedUp, stdout);

  // "Done" is claimed only for bytes that are on the medium.
  bool changed = append_tracks() && flush_to_medium(image_stream);
  if (std::fclose(image_stream) != 0) changed = false;
  image_stream = nullptr;
  if (!changed) {
    restore_image(path, original_head);
    std::printf(kWriteFailed, shown.c_str());
    return kFailed;
  }
  std::fputs(kDone, stdout);
  return 0;
}
