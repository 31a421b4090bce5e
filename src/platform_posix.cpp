// The seam on Linux, macOS and other POSIX systems: paths are bytes.
#include "platform.h"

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

int main(int argc, char* argv[]) { return run(std::vector<Path>(argv, argv + argc)); }

Path with_suffix(const Path& path, const char* suffix) { return path + suffix; }

std::FILE* open_file(const Path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool remove_file(const Path& path) { return std::remove(path.c_str()) == 0; }

// The bytes as given: on a Japanese system they already are Shift-JIS.
std::string printable(const Path& path) { return path; }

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

bool sync_folder_of(const Path& path) {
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
