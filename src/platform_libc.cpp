// The seam's calls that a POSIX C library answers alike, on Linux, macOS and
// the other POSIX systems as in a web page (Emscripten's): where a path is
// bytes, and a stream is measured in off_t.
#include "platform.h"

#include <stdio.h>

Path with_suffix(const Path& path, const char* suffix) { return path + suffix; }

long long measure_open_file(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  return static_cast<long long>(ftello(file));
}
