// Loaded into the tool with LD_PRELOAD by the fault tests: the first fread
// of more than IMGWIDEN_SHORT_READ bytes reads only that many and reports
// an error, as a read from a medium with a bad block partway through does,
// and says so in the file IMGWIDEN_SHORT_READ_LOG. (strace can fail a read
// call, but not make one return part of what was asked for and then fail
// the next.)
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  using Fread = size_t (*)(void*, size_t, size_t, FILE*);
  static const Fread next = reinterpret_cast<Fread>(dlsym(RTLD_NEXT, "fread"));
  static bool cut = false;
  const char* limit = getenv("IMGWIDEN_SHORT_READ");
  const size_t bytes = limit != nullptr ? strtoul(limit, nullptr, 10) : 0;
  if (cut || size == 0 || bytes == 0 || size * count <= bytes) return next(buffer, size, count, stream);
  cut = true;
  const size_t got = next(buffer, size, bytes / size, stream);
  if (const char* log = getenv("IMGWIDEN_SHORT_READ_LOG")) {
    if (FILE* file = fopen(log, "w")) {
      fputs("cut\n", file);
      fclose(file);
    }
  }
  errno = EIO;
  return got;
}
