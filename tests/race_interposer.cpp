// Loaded into the tool with LD_PRELOAD by the race tests. Just before each
// call that could write through a name or rename a file onto it, it puts a
// link to another file at that name, as a process racing the tool could:
//   IMGWIDEN_RACE_NAME    the name to swap, as the tool spells it
//   IMGWIDEN_RACE_TARGET  what the link points at
//   IMGWIDEN_RACE_LINK    "symbolic" or "hard"
//   IMGWIDEN_RACE_LOG     a file that gets one line per swap, so a test can
//                         tell a tool that was raced from one that was not
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

template <typename F>
F next(const char* symbol) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}

bool names_the_raced_file(const char* path) {
  const char* name = getenv("IMGWIDEN_RACE_NAME");
  return name != nullptr && path != nullptr && strcmp(path, name) == 0;
}

void swap_in_a_link(const char* call) {
  const char* name = getenv("IMGWIDEN_RACE_NAME");
  const char* target = getenv("IMGWIDEN_RACE_TARGET");
  const char* kind = getenv("IMGWIDEN_RACE_LINK");
  if (target == nullptr || kind == nullptr) return;
  unlink(name);
  const bool made = strcmp(kind, "hard") == 0 ? link(target, name) == 0 : symlink(target, name) == 0;
  if (const char* log = getenv("IMGWIDEN_RACE_LOG")) {
    // write(2) and a raw descriptor: nothing here may come back through the
    // interposed calls.
    const int fd = next<int (*)(const char*, int, ...)>("open")(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char line[256];
      const int length = snprintf(line, sizeof line, "%s %s %s\n", call, name, made ? "swapped" : "failed");
      if (length > 0 && write(fd, line, static_cast<size_t>(length)) < 0) {
      }
      close(fd);
    }
  }
}

bool may_write(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }
bool may_write(const char* mode) { return strpbrk(mode, "wa+") != nullptr; }

int mode_argument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, int) : 0;
}

}  // namespace

extern "C" {

#define IMGWIDEN_INTERPOSE_OPEN(symbol)                                         \
  int symbol(const char* path, int flags, ...) {                                \
    va_list arguments;                                                          \
    va_start(arguments, flags);                                                 \
    const int mode = mode_argument(flags, arguments);                           \
    va_end(arguments);                                                          \
    if (names_the_raced_file(path) && may_write(flags)) swap_in_a_link(#symbol); \
    return next<int (*)(const char*, int, ...)>(#symbol)(path, flags, mode);    \
  }
IMGWIDEN_INTERPOSE_OPEN(open)
IMGWIDEN_INTERPOSE_OPEN(open64)

#define IMGWIDEN_INTERPOSE_OPENAT(symbol)                                             \
  int symbol(int dir, const char* path, int flags, ...) {                             \
    va_list arguments;                                                                \
    va_start(arguments, flags);                                                       \
    const int mode = mode_argument(flags, arguments);                                 \
    va_end(arguments);                                                                \
    if (names_the_raced_file(path) && may_write(flags)) swap_in_a_link(#symbol);       \
    return next<int (*)(int, const char*, int, ...)>(#symbol)(dir, path, flags, mode); \
  }
IMGWIDEN_INTERPOSE_OPENAT(openat)
IMGWIDEN_INTERPOSE_OPENAT(openat64)

int creat(const char* path, mode_t mode) {
  if (names_the_raced_file(path)) swap_in_a_link("creat");
  return next<int (*)(const char*, mode_t)>("creat")(path, mode);
}

FILE* fopen(const char* path, const char* mode) {
  if (names_the_raced_file(path) && may_write(mode)) swap_in_a_link("fopen");
  return next<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  if (names_the_raced_file(path) && may_write(mode)) swap_in_a_link("fopen64");
  return next<FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
}

int rename(const char* from, const char* to) {
  if (names_the_raced_file(to)) swap_in_a_link("rename");
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (names_the_raced_file(to)) swap_in_a_link("renameat");
  return next<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if (names_the_raced_file(to)) swap_in_a_link("renameat2");
  return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_dir, from, to_dir, to, flags);
}

}  // extern "C"
