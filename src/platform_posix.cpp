// The seam on Linux, macOS and the other POSIX systems, where paths are
// bytes: a program started from a shell, whose messages go to a terminal or
// are captured.
#include "platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// ---- The program, and the person who runs it

int main(int argc, char* argv[]) {
  // A reader that goes away (`| head`) is no reason to stop half way: the
  // write fails, and the run goes on to the status it would have had.
  signal(SIGPIPE, SIG_IGN);
  return program(std::vector<Path>(argv, argv + argc));
}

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

// The first of `variables` that is set and not empty, as setlocale decides,
// but without loading a locale, which a static C library cannot be relied on
// to do; null where none is.
const char* first_set(std::initializer_list<const char*> variables) {
  for (const char* variable : variables) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

bool utf8_locale() {
  const char* locale = first_set({"LC_ALL", "LC_CTYPE", "LANG"});
  return locale != nullptr && names_utf8(locale);
}

bool write_all(int fd, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t written = write(fd, text.data() + at, text.size() - at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    at += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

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

void print_text(const std::string& utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stdout); }

// A name is bytes: one that is no UTF-8 (a Shift-JIS name a zip gave) has
// each byte of it that is none written as \xHH, so that the output stays one
// encoding that any reader takes whole.
std::string text_of(const Path& path) {
  std::string text;
  for (std::size_t at = 0; at < path.size();) {
    const unsigned char lead = static_cast<unsigned char>(path[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    bool whole = length != 0 && at + length <= path.size() && !(length == 2 && lead < 0xC2);
    for (std::size_t i = 1; whole && i < length; ++i) whole = (static_cast<unsigned char>(path[at + i]) & 0xC0) == 0x80;
    if (whole && length == 3) {
      // No overlong form, and no surrogate: neither is UTF-8.
      const unsigned char next = static_cast<unsigned char>(path[at + 1]);
      whole = !(lead == 0xE0 && next < 0xA0) && !(lead == 0xED && next >= 0xA0);
    }
    if (whole && length == 4) {
      const unsigned char next = static_cast<unsigned char>(path[at + 1]);
      whole = !(lead == 0xF0 && next < 0x90) && !(lead == 0xF4 && next >= 0x90) && lead <= 0xF4;
    }
    if (whole) {
      text.append(path, at, length);
      at += length;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      text += "\\x";
      text += kHex[lead >> 4];
      text += kHex[lead & 0xF];
      ++at;
    }
  }
  return text;
}

bool speaks_japanese() {
  const char* language = first_set({"LC_ALL", "LC_MESSAGES", "LANG"});
  return language != nullptr && std::strncmp(language, "ja", 2) == 0;
}

// The controlling terminal, which a job started by cron or a service has
// none of. Ctrl+C there is an answer, no: it stops the read, not the run,
// which then says that nothing was changed.
Answer ask(const std::string& about, const std::string& question) {
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return Answer::kNobody;
  const bool output_is_terminal = isatty(STDOUT_FILENO) != 0;
  if (output_is_terminal) print_text(about);
  std::fflush(stdout);
  struct sigaction interrupted = {};
  struct sigaction before = {};
  interrupted.sa_handler = [](int) {};
  sigemptyset(&interrupted.sa_mask);
  const bool caught = sigaction(SIGINT, &interrupted, &before) == 0;
  std::string line;
  bool entered = false;
  if (write_all(terminal, output_is_terminal ? question : about + question)) {
    for (;;) {
      char c;
      const ssize_t got = read(terminal, &c, 1);
      if (got <= 0) break;  // the end of input, or Ctrl+C
      if (c == '\n') {
        entered = true;
        break;
      }
      line += c;
    }
  }
  if (caught) sigaction(SIGINT, &before, nullptr);
  // After Ctrl+C or the end of input the terminal's line is still the
  // question's: what follows starts one of its own.
  if (!entered) {
    write_all(terminal, "\n");
    line.clear();
  }
  close(terminal);
  if (!output_is_terminal) print_text(about);
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return Answer::kNo;
  const std::string rest = line.substr(first);
  // y, as typed with a Japanese input method on: the full-width letters.
  for (const char* yes : {"y", "Y", "\xEF\xBD\x99", "\xEF\xBC\xB9"}) {
    if (rest.compare(0, std::strlen(yes), yes) == 0) return Answer::kYes;
  }
  return Answer::kNo;
}

// A terminal window stays open after its program has ended.
void hold_own_window(const std::string&) {}

// ---- Open files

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

Access access_of(std::FILE* file) {
  Access access;
  struct stat status;
  if (fstat(fileno(file), &status) == 0) access.permissions = static_cast<unsigned>(status.st_mode & 0777);
  return access;
}

long long measure_open_file(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  return static_cast<long long>(ftello(file));
}

bool resize_open_file(std::FILE* file, long size) { return ftruncate(fileno(file), size) == 0; }

bool flush_to_medium(std::FILE* file) { return std::fflush(file) == 0 && sync_file(fileno(file)); }

// ---- Names

Path with_suffix(const Path& path, const char* suffix) { return path + suffix; }

namespace {

// To root every file is its own: it may act for any user, and keeps the
// owner of whatever it refreshes or replaces.
bool is_mine(const struct stat& status) { return geteuid() == 0 || status.st_uid == geteuid(); }

Kind kind_of(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return Kind::kLink;
  if (S_ISDIR(status.st_mode)) return Kind::kFolder;
  // A file whose last name is gone is no file there.
  if (S_ISREG(status.st_mode) && status.st_nlink != 0) return Kind::kFile;
  return Kind::kOther;
}

Existing facts_of(const struct stat& status) {
  Existing existing;
  existing.kind = kind_of(status);
  if (existing.kind != Kind::kFile) return existing;
  existing.names = static_cast<unsigned long>(status.st_nlink);
  existing.mine = is_mine(status);
  existing.access.permissions = static_cast<unsigned>(status.st_mode & 0777);
  existing.access.owner = static_cast<long long>(status.st_uid);
  existing.access.group = static_cast<long long>(status.st_gid);
  return existing;
}

}  // namespace

Existing open_existing(const Path& path, bool reading) {
  constexpr int kHow = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = reading ? open(path.c_str(), O_RDWR | kHow) : -1;
  const bool readable = fd >= 0;
  // A file the user may write but not read is written all the same.
  if (fd < 0 && (!reading || errno == EACCES)) fd = open(path.c_str(), O_WRONLY | kHow);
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
  std::FILE* file = flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr
                                                                                : fdopen(fd, readable ? "r+b" : "wb");
  if (file == nullptr) {
    close(fd);
    return {};
  }
  existing.file.reset(file);
  existing.readable = readable;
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
    const int error = errno;
    close(fd);
    remove_file(path);
    errno = error;
  }
  return File(file);
}

bool replace_file(const Path& from, const Path& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

// unlink, not remove: remove would take an empty folder of that name too.
bool remove_file(const Path& path) { return unlink(path.c_str()) == 0; }

bool sync_folder_of(const Path& path) {
  const int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder the tool may create files in but not list cannot be opened to
  // be synced, nor can one that a sandbox or a security module keeps shut;
  // the file's own sync is then all there is.
  if (fd < 0) return errno == EACCES || errno == EPERM;
  // fsync, even on macOS: F_FULLFSYNC is for a file's data, and a folder
  // that refused it would cost the backup its message on every run.
  const bool synced = fsync(fd) == 0 || cannot_sync(errno);
  // A close that fails after a good sync loses nothing: a folder holds no
  // unwritten data of its own.
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

// ---- Folders

Path joined(const Path& folder, const Path& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

Path normalized(const Path& path) {
  Path result;
  for (char c : path) {
    if (c != '/' || result.empty() || result.back() != '/') result += c;
  }
  return result;
}

Path folder_of(const Path& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

Path name_of(const Path& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Kind kind_named(const Path& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR ? Kind::kNothing : Kind::kOther;
  return kind_of(status);
}

bool list_folder(const Path& folder, std::vector<Entry>& entries) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd < 0 ? nullptr : fdopendir(fd);
  if (listing == nullptr) {
    if (fd >= 0) close(fd);
    return false;
  }
  bool whole = true;
  for (;;) {
    errno = 0;
    const dirent* found = readdir(listing);
    if (found == nullptr) {
      whole = errno == 0;
      break;
    }
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    // Looked at through the folder listed, not through its path again; the
    // kind the listing gives is not always there (FUSE file systems).
    struct stat status;
    const Kind kind = fstatat(dirfd(listing), found->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 ? kind_of(status)
                                                                                                : Kind::kUnknown;
    entries.push_back({name, kind, name[0] == '.'});
  }
  closedir(listing);
  return whole;
}
