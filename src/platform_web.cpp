// The seam in a web page. There is no command line and no file system: the
// page hands the tool its one image from memory, the file calls run on that
// image through a stream of its own, and the messages go to the page as
// text. widen() is entered once for each image the page has set. The page
// makes no backup beside its copy: the person's own file, unchanged, is it.
#include "image.h"
#include "platform.h"
#include "steps.h"

#include <emscripten.h>
#include <stdio.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

namespace {

// The image the page has set, which stays in the page's own memory: its
// bytes are copied only as far as the tool reads and writes them. A page
// with no image set (a file it could not read) has nothing to open.
EM_JS(int, image_is_set, (), { return Module["image"] ? 1 : 0; });
EM_JS(double, image_length, (), { return Module["image"].length; });
EM_JS(int, image_read, (double at, std::uint8_t* into, int size), {
  const image = Module["image"];
  const count = Math.max(0, Math.min(size, image.length - at));
  HEAPU8.set(image.bytes.subarray(at, at + count), into);
  return count;
});
// Grows the page's buffer where the tool writes past it; the page gives it
// room for a widened image, so that it never has to.
EM_JS(int, image_write, (double at, const std::uint8_t* from, int size), {
  const image = Module["image"];
  if (at + size > image.bytes.length) {
    const larger = new Uint8Array(Math.max(at + size, 2 * image.bytes.length));
    larger.set(image.bytes.subarray(0, image.length));
    image.bytes = larger;
  }
  image.bytes.set(HEAPU8.subarray(from, from + size), at);
  image.length = Math.max(image.length, at + size);
  return size;
});
EM_JS(void, image_resize, (double size), {
  const image = Module["image"];
  if (size > image.bytes.length) {
    const larger = new Uint8Array(size);
    larger.set(image.bytes.subarray(0, image.length));
    image.bytes = larger;
  }
  image.bytes.fill(0, Math.min(image.length, size), size);
  image.length = size;
});

// Hands a message to the page's script, which shows it beside the file.
EM_JS(void, tell_page, (const char* key, const char* text), {
  Module["onMessage"](UTF8ToString(key), UTF8ToString(text));
});

// Where the stream stands in the image.
struct Position {
  off_t at = 0;
};

ssize_t read_image(void* cookie, char* into, size_t size) {
  Position& position = *static_cast<Position*>(cookie);
  const int count = image_read(static_cast<double>(position.at), reinterpret_cast<std::uint8_t*>(into),
                               static_cast<int>(size));
  position.at += count;
  return count;
}

ssize_t write_image(void* cookie, const char* from, size_t size) {
  Position& position = *static_cast<Position*>(cookie);
  const int count = image_write(static_cast<double>(position.at), reinterpret_cast<const std::uint8_t*>(from),
                                static_cast<int>(size));
  position.at += count;
  return count;
}

int seek_image(void* cookie, off_t* offset, int whence) {
  Position& position = *static_cast<Position*>(cookie);
  const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position.at : static_cast<off_t>(image_length());
  if (base + *offset < 0) return -1;
  position.at = base + *offset;
  *offset = position.at;
  return 0;
}

int close_image(void* cookie) {
  delete static_cast<Position*>(cookie);
  return 0;
}

// Which message it is, so that the page can set its meaning beside it.
const char* key_of(const Message& message) {
  if (&message == &kOpenFailed) return "open-failed";
  if (&message == &kWrongSize) return "wrong-size";
  if (&message == &kDone) return "done";
  if (&message == &kWriteFailed) return "write-failed";
  return "other";
}

}  // namespace

// The one image the page has set, under whatever name the page gave it.
std::FILE* open_file(const Path&, const char* mode) {
  if (!image_is_set()) return nullptr;
  static const cookie_io_functions_t kImage = {read_image, write_image, seek_image, close_image};
  return fopencookie(new Position, mode, kImage);
}

long long measure_open_file(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  return static_cast<long long>(ftello(file));
}

bool resize_open_file(std::FILE* file, long size) {
  if (std::fflush(file) != 0) return false;
  image_resize(static_cast<double>(size));
  return true;
}

// The page's memory is all the medium there is: the page itself writes the
// image to the person's disk, whole, when it is saved.
bool flush_to_medium(std::FILE* file) { return std::fflush(file) == 0; }

void print_message(const Message& message, const Path& path) {
  tell_page(key_of(message), with_path<std::string>(message.utf8, path).c_str());
}

// Widens the image the page has set, under the name given, as the tool does
// a file named on its command line; returns the tool's exit status.
extern "C" EMSCRIPTEN_KEEPALIVE int widen(const char* name) { return widen_image(name, nullptr); }

// Sets the blank sample image as the page's image, made by the tool's own
// code as the build makes sample.d88.
EM_JS(void, set_image, (const std::uint8_t* from, int size), {
  Module["image"] = { bytes: HEAPU8.slice(from, from + size), length: size };
});
extern "C" EMSCRIPTEN_KEEPALIVE void make_sample() {
  static std::uint8_t sample[kSourceImageSize];
  build_sample_image(sample);
  set_image(sample, static_cast<int>(sizeof sample));
}
