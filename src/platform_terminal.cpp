// The seam's other half on Linux, macOS and other POSIX systems: a program
// started from a shell, whose messages go to a terminal or are captured.
#include "platform.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether a locale name such as "ja_JP.UTF-8", "C.utf8" or (on macOS) plain
// "UTF-8" names the UTF-8 codeset.
bool names_utf8(const char* locale) {
  const char* codeset = std::strrchr(locale, '.');
  codeset = codeset != nullptr ? codeset + 1 : locale;
  const std::size_t length = std::strcspn(codeset, "@");
  for (const char* name : {"utf-8", "utf8"}) {
    if (std::strlen(name) == length && strncasecmp(codeset, name, length) == 0) return true;
  }
  return false;
}

// Decided from the environment as setlocale would decide LC_CTYPE, but
// without loading a locale, which a static C library cannot be relied on to
// do: the first of LC_ALL, LC_CTYPE and LANG that is set and not empty.
bool utf8_locale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return names_utf8(value);
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) { return run(std::vector<Path>(argv, argv + argc)); }

bool has_backup_place() { return true; }

// The path goes out as the bytes given, in either form: on a Japanese system
// using Shift-JIS they already are Shift-JIS, and on a UTF-8 one, UTF-8.
void print_message(const Message& message, const Path& path) {
  static const bool terminal = isatty(STDOUT_FILENO) != 0;
  static const bool text = terminal && utf8_locale();
  std::string line = with_path<std::string>(text ? message.utf8 : message.shift_jis, path);
  // A person's prompt starts on a line of its own; captured output keeps the
  // bytes that scripts rely on.
  if (terminal && line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}
