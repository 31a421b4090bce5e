#include "platform.h"

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>

namespace {

bool file_information(std::FILE* file, BY_HANDLE_FILE_INFORMATION* info) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, info) != 0;
}

}  // namespace

bool may_be_same_file(std::FILE* a, std::FILE* b) {
  BY_HANDLE_FILE_INFORMATION ia;
  BY_HANDLE_FILE_INFORMATION ib;
  if (!file_information(a, &ia) || !file_information(b, &ib)) return true;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool resize_open_file(std::FILE* file, long size) {
  return _chsize_s(_fileno(file), size) == 0;
}

#else

#include <sys/stat.h>
#include <unistd.h>

bool may_be_same_file(std::FILE* a, std::FILE* b) {
  struct stat sa;
  struct stat sb;
  if (fstat(fileno(a), &sa) != 0 || fstat(fileno(b), &sb) != 0) return true;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool resize_open_file(std::FILE* file, long size) {
  return ftruncate(fileno(file), size) == 0;
}

#endif
