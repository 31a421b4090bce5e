// The seam's other half in a web page: there is no command line, and the
// messages go to the page as text. The page's script puts each chosen file
// into Emscripten's in-memory file system, calls widen() on its name, and
// reads the widened image back; the file calls are the POSIX ones.
#include "image.h"
#include "platform.h"

#include <emscripten.h>

#include <string>

namespace {

// Hands a message to the page's script, which shows it beside the file.
EM_JS(void, tell_page, (const char* key, const char* text), {
  Module["onMessage"](UTF8ToString(key), UTF8ToString(text));
});

// Which message it is, so that the page can set its meaning beside it.
const char* key_of(const Message& message) {
  if (&message == &kOpenFailed) return "open-failed";
  if (&message == &kWrongSize) return "wrong-size";
  if (&message == &kDone) return "done";
  if (&message == &kWriteFailed) return "write-failed";
  return "other";
}

}  // namespace

// The page works on a copy of the user's file; the file on their own disk,
// unchanged, is their backup.
bool has_backup_place() { return false; }

void print_message(const Message& message) { print_message(message, Path()); }

void print_message(const Message& message, const Path& path) {
  std::string line = message.utf8;
  const std::string::size_type slot = line.find("%s");
  if (slot != std::string::npos) line.replace(slot, 2, path);
  tell_page(key_of(message), line.c_str());
}

// Widens the image of that name in the current folder, as the tool does a
// file named on its command line; returns the tool's exit status.
extern "C" EMSCRIPTEN_KEEPALIVE int widen(const char* name) { return run({"imgwiden", name}); }

// Writes the blank sample image under that name in the current folder;
// false when it could not be written.
extern "C" EMSCRIPTEN_KEEPALIVE bool make_sample(const char* name) { return write_sample_image(name); }
