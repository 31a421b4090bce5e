// imgwiden: widens a 35-cylinder D88 image of the 66 word processor to 41
// cylinders in place, after copying it to <image>.bak.
#include "image.h"
#include "platform.h"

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

bool write_at(std::FILE* file, long offset, const std::uint8_t* bytes, std::size_t size) {
  return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, size, file) == size;
}

// Writes <image>.bak from the image's bytes and forces it onto the medium,
// without ever writing through the name <image>.bak: whatever stands there,
// an older backup, a link to the image or to another file, is replaced
// whole, and only once the new copy is complete. Returns false, leaving
// that name as it was and no new file behind, when any step fails; the
// folder's sync is the one step that comes after the rename.
bool back_up(const Path& backup_path, const std::uint8_t* image, std::size_t size) {
  const Path temporary = with_suffix(backup_path, ".tmp");
  remove_file(temporary);  // left behind by a run that was cut short
  std::FILE* backup = create_new_file(temporary);
  if (backup == nullptr) return false;
  // A full disk often shows itself only when the last block is flushed, and
  // a failing medium only when the cache is written back.
  bool whole = std::fwrite(image, 1, size, backup) == size && flush_to_medium(backup);
  if (std::fclose(backup) != 0) whole = false;
  if (!whole || !replace_file(temporary, backup_path)) {
    remove_file(temporary);
    return false;
  }
  // Without the folder on the medium, a power cut could bring back the older
  // name; the copy under the new one is whole all the same, and stays.
  return sync_folder_of(backup_path);
}

// Puts a failed change back through the image's own stream: the header as it
// was, then the length. In that order every state a crash leaves behind is
// either widened, or longer than the original with the original header,
// which the next run refuses; cut to length first, a crash could leave the
// original length under a widened header, which the next run would take for
// an untouched image. A failure here leaves nothing more to try; the caller
// reports the failure all the same.
void restore_image(std::FILE* image, const std::uint8_t* header) {
  std::clearerr(image);
  if (!write_at(image, kChangedHeaderOffset, header + kChangedHeaderOffset, kChangedHeaderSize) ||
      !flush_to_medium(image)) {
    return;
  }
  if (resize_open_file(image, kSourceImageSize)) flush_to_medium(image);
}

}  // namespace

int run(const std::vector<Path>& args) {
  if (args.size() < 2) {
    std::fputs(kTitle, stdout);
    std::fputs(kUsage, stdout);
    return 0;
  }
  const Path& path = args[1];
  const std::string shown = printable(path);

  image_stream = open_file(path, "r+b");
  // Unbuffered, every write reaches the system as the tool makes it: the
  // order on the medium is the tool's own, the header goes in one write, and
  // a failed write leaves nothing in a buffer for a later call to flush.
  if (image_stream != nullptr && std::setvbuf(image_stream, nullptr, _IONBF, 0) != 0) {
    std::fclose(image_stream);
    image_stream = nullptr;
  }
  if (image_stream == nullptr) {
    std::printf(kOpenFailed, shown.c_str());
    return 0;
  }
  // A file that cannot be measured or read was not shown to have the wrong
  // size: it is reported as one that cannot be opened. So is an image that
  // fails to read: a medium that cannot read is no place to write to.
  static std::uint8_t original[kSourceImageSize];
  const long long size = measure_open_file(image_stream);
  const bool unreadable = size < 0 || (size == kSourceImageSize &&
                                       (std::fseek(image_stream, 0, SEEK_SET) != 0 ||
                                        std::fread(original, 1, sizeof original, image_stream) != sizeof original));
  if (unreadable || size != kSourceImageSize) {
    std::fclose(image_stream);  // nothing was written
    if (unreadable) {
      std::printf(kOpenFailed, shown.c_str());
    } else {
      std::fputs(kWrongSize, stdout);
    }
    return 0;
  }

  if (back_up(with_suffix(path, ".bak"), original, sizeof original)) std::fputs(kBackedUp, stdout);

  // The new tracks reach the medium before the header that points at them,
  // and "done" is claimed only once the header has too.
  const bool changed = append_tracks() && flush_to_medium(image_stream) && write_widened_header(original) &&
                       flush_to_medium(image_stream);
  if (!changed) restore_image(image_stream, original);
  const bool closed = std::fclose(image_stream) == 0;
  image_stream = nullptr;
  if (changed && !closed) {
    // The one failure after which the stream is gone: put the image back
    // through a new one.
    if (std::FILE* image = open_file(path, "r+b")) {
      restore_image(image, original);
      std::fclose(image);
    }
  }
  if (!changed || !closed) {
    std::printf(kWriteFailed, shown.c_str());
    return kFailed;
  }
  std::fputs(kDone, stdout);
  return 0;
}
