#include "steps.h"

#include "messages.h"

#include <utility>

namespace {

constexpr int kFailed = 1;  // the only status that is not 0: the image could not be changed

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

File open_image(const Path& path) {
  File image(open_file(path, "r+b"));
  if (image != nullptr && std::setvbuf(image.get(), nullptr, _IONBF, 0) != 0) image.reset();
  return image;
}

Read read_image(std::FILE* image, std::uint8_t* buffer, std::size_t capacity) {
  Read read;
  read.length = measure_open_file(image);
  if (read.length < 0 || read.length > static_cast<long long>(capacity)) return read;
  const std::size_t length = static_cast<std::size_t>(read.length);
  read.whole = std::fseek(image, 0, SEEK_SET) == 0 && std::fread(buffer, 1, length, image) == length;
  return read;
}

bool widen_in_place(File image, const Path& path, const std::uint8_t* original) {
  // The new tracks reach the medium before the header that points at them,
  // and "done" is claimed only once the header has too.
  std::FILE* stream = image.release();
  const bool changed = append_tracks(stream) && flush_to_medium(stream) && write_widened_header(stream, original) &&
                       flush_to_medium(stream);
  if (!changed) restore_image(stream, original);
  const bool closed = std::fclose(stream) == 0;
  if (changed && !closed) {
    // The one failure after which the stream is gone: put the image back
    // through a new one.
    if (File again = open_image(path)) restore_image(again.get(), original);
  }
  return changed && closed;
}

int widen_image(const Path& path, BackUpStep back_up) {
  File image = open_image(path);
  if (image == nullptr) {
    print_message(kOpenFailed, path);
    return 0;
  }
  // A file that cannot be measured has no length of 153008 bytes either.
  // Nothing has been written, so the close has nothing to report. A medium
  // that cannot read is no place to write to: an image that fails to read is
  // reported as one that cannot be opened.
  static std::uint8_t original[kSourceImageSize];
  const Read read = read_image(image.get(), original, sizeof original);
  if (read.length != kSourceImageSize || !read.whole) {
    image.reset();
    print_message(read.length != kSourceImageSize ? kWrongSize : kOpenFailed, path);
    return 0;
  }
  if (back_up != nullptr && back_up(path, image.get(), original)) print_message(kBackedUp);
  if (!widen_in_place(std::move(image), path, original)) {
    print_message(kWriteFailed, path);
    return kFailed;
  }
  print_message(kDone);
  return 0;
}
