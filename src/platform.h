// The seam to the operating system: how the program is entered and where its
// messages go, how a path reaches the file system, and what the tool needs of
// an open file that standard C++ offers only through std::filesystem, or not
// at all. Everything that differs between platforms lives behind it: on
// Windows in platform_win32.cpp; on POSIX systems the file calls in
// platform_posix.cpp and the entry and messages in platform_terminal.cpp; in
// a web page, which hands the tool its one image from memory, all of it in
// platform_web.cpp. What POSIX systems and the page answer alike, both take
// from platform_libc.cpp.
#ifndef IMGWIDEN_PLATFORM_H
#define IMGWIDEN_PLATFORM_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "messages.h"

// A path as the file system names files. On Windows that is UTF-16 from the
// command line on: a narrow path would pass through the ANSI code page, whose
// best-fit conversion can turn one file name into another ("café" into
// "cafe", "¥" into a backslash). Elsewhere it is the bytes the tool was given.
#ifdef _WIN32
using Path = std::wstring;
#else
using Path = std::string;
#endif

// ---- The program's start and its messages

// The driver. The platform's entry point calls it with the command line's
// arguments, the program's name first, and returns what it returns. A web
// page calls it once for each file, by its name in the current folder.
int run(const std::vector<Path>& args);

// Writes a message to standard output, with `path` in place of its "%s".
// A terminal or console, where a person reads it, gets the text: a Windows
// console in UTF-16, whatever its code page, with the path as Windows gave
// it; a POSIX terminal in UTF-8 where the locale asks for it, with the path's
// bytes. Anything else, a pipe or a file, gets the Shift-JIS bytes, with the
// path as Shift-JIS (on Windows, where a character that code page 932 lacks
// prints as "?", never as a look-alike that names another file) or as the
// bytes given (elsewhere). On a terminal or console a message ends with a
// line end even where its bytes have none, so that the prompt after it
// starts a line. A message that cannot be written changes nothing: the exit
// status describes the image.
void print_message(const Message& message, const Path& path = Path());

// ---- Open files

// A stream that closes itself, for one whose close result nothing waits on;
// where it matters, the owner takes it with release() and checks fclose.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// The permissions and owner a new file is to have. By default those of any
// file a program makes: 0666 less the user's umask, the user's own.
struct Access {
  unsigned permissions = 0666;  // POSIX permission bits
  bool exact = false;           // as they stand, not less the umask
  long long owner = -1;         // -1: the user
  long long group = -1;         // -1: the group a new file gets there
};

// What a user set on the file behind an open stream: its permission bits.
// The default where the system has none to tell (Windows: a new file
// inherits the folder's permissions instead).
Access access_of(std::FILE* file);

// The length of the file behind a stream, or -1 when it cannot be measured.
// Leaves the stream at the end of the file.
long long measure_open_file(std::FILE* file);

// Cuts or extends the file behind a stream with no pending output to size bytes.
bool resize_open_file(std::FILE* file, long size);

// Flushes the stream and forces what it wrote through the operating system's
// cache onto the medium. False when either step failed: the data may then
// never have arrived, even though every earlier write succeeded.
bool flush_to_medium(std::FILE* file);

// ---- Names

// `path` with `suffix`, which is ASCII, appended.
Path with_suffix(const Path& path, const char* suffix);

// fopen on a path of any length.
std::FILE* open_file(const Path& path, const char* mode);

// Whether a backup made beside the image is one the user keeps. In a web
// page it is not: the image there is the page's copy of the user's file, and
// that file, unchanged, is the backup.
bool has_backup_place();

// What stands at a name the tool is to write a file under.
enum class Kind {
  kNothing,  // no file
  kFile,     // a regular file
  kLink,     // a symbolic link, or another link the system would follow
  kOther,    // a folder, a fifo, a device, or what could not be looked at
};

// The facts about what stands at a name; the driver decides from them.
struct Existing {
  Kind kind = Kind::kOther;
  unsigned long names = 0;  // kFile: how many names the file has
  bool mine = false;        // kFile: the user's own (to root, every file is)
  File file;                // kFile: open for writing at its start, not truncated, where the user may write it
  Access access;            // kFile: what the file has set, its owner and group among it
};

// Looks at what stands at `path` through a handle opened on it for writing,
// without following a link, without truncating and without waiting (a fifo
// with no reader never blocks): what is written to is what was looked at.
// Where that open is refused, the facts come from the name, and no file is
// open: a refusal is the user's decision to keep that file.
Existing open_existing(const Path& path);

// Creates a file that did not exist, open for writing in binary mode, or
// returns null. Nothing that stands at the name, not even a link, is
// followed or written through. The file gets the access `like` asks for;
// an owner or group the tool may not give it is left as it is, and then the
// file grants no one more than `like` did.
File create_new_file(const Path& path, const Access& like);

// Gives the file at `from` the name `to`, replacing whatever held that name,
// in one step: the name never stands for anything in between.
bool replace_file(const Path& from, const Path& to);

// Removes a file (never a folder) on a path of any length.
bool remove_file(const Path& path);

// Forces the folder that holds `path` onto the medium, so that a file newly
// created or renamed there keeps its name after a power cut. A file system
// that cannot sync a folder is no failure: there is nothing more to do on it.
bool sync_folder_of(const Path& path);

#endif
