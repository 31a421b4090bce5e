// imgwiden: widens a 35-cylinder D88 image of the 66 word processor to 41
// cylinders in place, after copying it to <image>.bak.
#include "image.h"
#include "messages.h"
#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kFailed = 1;  // the only status that is not 0: the image could not be changed

bool write_at(std::FILE* file, long offset, const std::uint8_t* bytes, std::size_t size) {
  return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, size, file) == size;
}

// Writes the bytes into a file open for writing at its start, cuts it to
// their length and forces it onto the medium; then closes it. A full disk
// often shows itself only when the last block is flushed, and a failing
// medium only when the cache is written back.
bool write_whole(std::FILE* file, const std::uint8_t* bytes, std::size_t size) {
  bool whole = std::fwrite(bytes, 1, size, file) == size && std::fflush(file) == 0 &&
               resize_open_file(file, static_cast<long>(size)) && flush_to_medium(file);
  if (std::fclose(file) != 0) whole = false;
  return whole;
}

// Copies the image to <image>.bak and forces it onto the medium, by the
// route that what stands at that name allows. A plain file of the user's
// own is refreshed in place, which keeps what they set on it and needs
// neither room for a second copy nor a folder they may write. Where the name
// is a link, or a file with other names, the name is replaced and nothing is
// written through it: someone else may have put it there. What the user may
// not write is kept as it is. Returns true only for a whole backup on the
// medium; otherwise no partial copy is left under the name.
bool back_up(const Path& backup_path, const std::uint8_t* image, std::size_t size) {
  const Existing existing = open_existing(backup_path);
  switch (existing.standing) {
    case Standing::kNothing: {
      std::FILE* backup = create_new_file(backup_path);
      if (backup == nullptr) return false;
      if (!write_whole(backup, image, size)) {
        remove_file(backup_path);
        return false;
      }
      // Without the folder on the medium, a power cut could lose the name;
      // the copy is whole all the same, and stays.
      return sync_folder_of(backup_path);
    }
    case Standing::kOwnFile:
      // Once written into, the older backup is no longer whole.
      if (!write_whole(existing.file, image, size)) {
        remove_file(backup_path);
        return false;
      }
      return true;
    case Standing::kLinked: {
      // The new copy is complete and on the medium before the name moves to
      // it, so the name never stands for a partial copy.
      const Path temporary = with_suffix(backup_path, ".tmp");
      remove_file(temporary);  // left behind by a run that was cut short
      std::FILE* backup = create_new_file(temporary, existing.access);
      if (backup == nullptr) return false;
      if (!write_whole(backup, image, size) || !replace_file(temporary, backup_path)) {
        remove_file(temporary);
        return false;
      }
      return sync_folder_of(backup_path);
    }
    case Standing::kOffLimits:
      break;
  }
  return false;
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
    print_message(kTitle);
    print_message(kUsage);
    return 0;
  }
  const Path& path = args[1];

  image_stream = open_file(path, "r+b");
  // Unbuffered, every write reaches the system as the tool makes it: the
  // order on the medium is the tool's own, the header goes in one write, and
  // a failed write leaves nothing in a buffer for a later call to flush.
  if (image_stream != nullptr && std::setvbuf(image_stream, nullptr, _IONBF, 0) != 0) {
    std::fclose(image_stream);
    image_stream = nullptr;
  }
  if (image_stream == nullptr) {
    print_message(kOpenFailed, path);
    return 0;
  }
  // A file that cannot be measured (a pipe has no end to seek to) has no
  // length of 153008 bytes either.
  if (measure_open_file(image_stream) != kSourceImageSize) {
    std::fclose(image_stream);  // nothing was written
    print_message(kWrongSize);
    return 0;
  }
  // A medium that cannot read is no place to write to: an image that fails
  // to read is reported as one that cannot be opened.
  static std::uint8_t original[kSourceImageSize];
  if (std::fseek(image_stream, 0, SEEK_SET) != 0 ||
      std::fread(original, 1, sizeof original, image_stream) != sizeof original) {
    std::fclose(image_stream);
    print_message(kOpenFailed, path);
    return 0;
  }

  if (back_up(with_suffix(path, ".bak"), original, sizeof original)) print_message(kBackedUp);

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
    print_message(kWriteFailed, path);
    return kFailed;
  }
  print_message(kDone);
  return 0;
}
