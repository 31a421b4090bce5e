// The seam's file calls on Linux, macOS and other POSIX systems, where paths
// are bytes. How the program is entered and where its messages go live in
// platform_terminal.cpp; what the web page answers alike, in platform_libc.cpp.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a file system answers when it has no such sync at all, as opposed to
// one that failed. The numbers differ between systems, and on macOS
// EOPNOTSUPP is not ENOTSUP.
bool cannot_sync(int error) {
  return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOTTY;
}

bool sync_file(int fd) {
#ifdef F_FULLFSYNC
  // On macOS fsync stops at the drive's own cache; F_FULLFSYNC goes through
  // it. Only a file system without it falls back: after a real error a second
  // sync can succeed with the data still lost.
  if (fcntl(fd, F_FULLFSYNC) == 0) return true;
  if (!cannot_sync(errno)) return false;
#endif
  return fsync(fd) == 0;
}

}  // namespace

std::FILE* open_file(const Path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

namespace {

// To root every file is its own: it may act for any user, and keeps the
// owner of whatever it refreshes or replaces.
bool is_mine(const struct stat& status) { return geteuid() == 0 || status.st_uid == geteuid(); }

Existing facts_of(const struct stat& status) {
  Existing existing;
  if (S_ISLNK(status.st_mode)) existing.kind = Kind::kLink;
  if (!S_ISREG(status.st_mode) || status.st_nlink == 0) return existing;
  existing.kind = Kind::kFile;
  existing.names = static_cast<unsigned long>(status.st_nlink);
  existing.mine = is_mine(status);
  existing.access.permissions = static_cast<unsigned>(status.st_mode & 0777);
  existing.access.owner = static_cast<long long>(status.st_uid);
  existing.access.group = static_cast<long long>(status.st_gid);
  return existing;
}

}  // namespace

Access access_of(std::FILE* file) {
  Access access;
  struct stat status;
  if (fstat(fileno(file), &status) == 0) access.permissions = static_cast<unsigned>(status.st_mode & 0777);
  return access;
}

Existing open_existing(const Path& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status;
  if (fd < 0) {
    Existing existing;
    if (errno == ENOENT) existing.kind = Kind::kNothing;
    // A symbolic link: ELOOP, or EMLINK on FreeBSD.
    if (errno == ELOOP || errno == EMLINK) existing.kind = Kind::kLink;
    // Refused: what the name holds decides between replacing it and keeping
    // it, and nothing is written through it either way.
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY) {
      if (lstat(path.c_str(), &status) == 0) return facts_of(status);
    }
    return existing;
  }
  if (fstat(fd, &status) != 0) {
    close(fd);
    return {};
  }
  Existing existing = facts_of(status);
  if (existing.kind != Kind::kFile) {
    close(fd);
    return existing;
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* file = flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    return {};
  }
  existing.file.reset(file);
  return existing;
}

namespace {

// Only root may give a file away. Anyone else keeps the group where they
// belong to it; where they do not, the group's bits are dropped rather than
// granted to the group the new file got instead.
bool take_over(int fd, const Access& like) {
  mode_t permissions = static_cast<mode_t>(like.permissions);
  if (geteuid() == 0) {
    if (fchown(fd, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0) return false;
  } else if (like.group != -1 && fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like.group)) != 0) {
    permissions &= static_cast<mode_t>(~S_IRWXG);
  }
  return fchmod(fd, permissions) == 0;
}

}  // namespace

File create_new_file(const Path& path, const Access& like) {
  // A file made with exact access is owner-only until it has it: no one
  // else may open it in between. Otherwise the system takes the umask away.
  const mode_t mode = like.exact ? 0600 : static_cast<mode_t>(like.permissions & 0777);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  std::FILE* file = like.exact && !take_over(fd, like) ? nullptr : fdopen(fd, "wb");
  if (file == nullptr) {
    // The file was made here, so it goes: no one else has had it.
    close(fd);
    remove_file(path);
  }
  return File(file);
}

bool replace_file(const Path& from, const Path& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

// unlink, not remove: remove would take an empty folder of that name too.
bool remove_file(const Path& path) { return unlink(path.c_str()) == 0; }

bool resize_open_file(std::FILE* file, long size) {
  return ftruncate(fileno(file), size) == 0;
}

bool flush_to_medium(std::FILE* file) {
  return std::fflush(file) == 0 && sync_file(fileno(file));
}

bool sync_folder_of(const Path& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder the tool may create files in but not list cannot be opened to
  // be synced, nor can one that a sandbox or a security module keeps shut;
  // the file's own sync is then all there is.
  if (fd < 0) return errno == EACCES || errno == EPERM;
  // fsync, even on macOS: F_FULLFSYNC is for a file's data, and a folder
  // that refused it would cost the backup its message on every run.
  const bool synced = fsync(fd) == 0 || cannot_sync(errno);
  // A close that fails after a good sync loses nothing: a folder holds no
  // unwritten data of its own.
  close(fd);
  return synced;
}
