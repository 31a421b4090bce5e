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

bool flush_to_medium(std::FILE* file) {
  // _commit is FlushFileBuffers on the file's handle.
  return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

// NTFS and FAT record a new name with the file's own flush; a folder handle
// cannot be flushed without backup rights.
bool sync_folder_of(const std::string&) { return true; }

#else

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sync_descriptor(int fd) {
#ifdef F_FULLFSYNC
  // On macOS fsync stops at the drive's own cache; F_FULLFSYNC goes through
  // it. Only a file system without it falls back: after a real error a second
  // sync can succeed with the data still lost.
  if (fcntl(fd, F_FULLFSYNC) == 0) return true;
  if (errno != ENOTSUP && errno != EINVAL && errno != ENOTTY) return false;
#endif
  return fsync(fd) == 0;
}

bool cannot_sync_folders(int error) {
  return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

bool may_be_same_file(std::FILE* a, std::FILE* b) {
  struct stat sa;
  struct stat sb;
  if (fstat(fileno(a), &sa) != 0 || fstat(fileno(b), &sb) != 0) return true;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool resize_open_file(std::FILE* file, long size) {
  return ftruncate(fileno(file), size) == 0;
}

bool flush_to_medium(std::FILE* file) {
  return std::fflush(file) == 0 && sync_descriptor(fileno(file));
}

bool sync_folder_of(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY);
  // A folder the tool may create files in but not list cannot be opened to
  // be synced; the file's own sync is then all there is.
  if (fd < 0) return errno == EACCES;
  const bool synced = sync_descriptor(fd) || cannot_sync_folders(errno);
  // A close that fails after a good sync loses nothing: a folder holds no
  // unwritten data of its own.
  close(fd);
  return synced;
}

#endif
