// The seam to the operating system, one file for each kind of platform:
// platform_posix.cpp (Linux, macOS and the other POSIX systems),
// platform_win32.cpp (Windows) and platform_web.cpp (a web page, which hands
// the tool its one image from memory and has no folders: it answers only
// what the page's build calls, the program's start, its messages and open
// files). Grouped by what each call acts on: the program and the person who
// runs it, open files, names, and folders.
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

// ---- The program, and the person who runs it

// Each program's own run. The platform's entry point calls it with the
// command line's arguments, the program's name first, and ends the process
// with what it returns. A closed output never ends a program early: what
// becomes of an image, and the status, are the same whoever reads.
int program(const std::vector<Path>& args);

// Writes one of the tool's messages to standard output, with `path` in place
// of its "%s". A terminal or console, where a person reads it, gets the text:
// a Windows console in UTF-16, whatever its code page, with the path as
// Windows gave it; a POSIX terminal in UTF-8 where the locale asks for it,
// with the path's bytes. Anything else, a pipe or a file, gets the Shift-JIS
// bytes, with the path as Shift-JIS (on Windows, where a character that code
// page 932 lacks prints as "?", never as a look-alike that names another
// file) or as the bytes given (elsewhere). On a terminal or console a message
// ends with a line end even where its bytes have none, so that the prompt
// after it starts a line. A message that cannot be written changes nothing:
// the exit status describes the image.
void print_message(const Message& message, const Path& path = Path());

// Writes UTF-8 text to standard output in one encoding for the whole stream:
// a terminal or console shows it as text; captured, it is UTF-8 on POSIX
// systems (a path's bytes go as they are) and, on Windows, the console's code
// page, in which a character it lacks prints as "?".
void print_text(const std::string& utf8);

// A path as UTF-8 text, for print_text.
std::string text_of(const Path& path);

// Whether the person's language is Japanese: on POSIX systems the first of
// LC_ALL, LC_MESSAGES and LANG that is set says so; on Windows the language
// of their user interface.
bool speaks_japanese();

// What a person answered, on the terminal or console itself, whatever
// standard input and output are (a run piped to a log still asks, as ssh
// and git do).
enum class Answer {
  kYes,      // y, in either width
  kNo,       // anything else, the end of input, or Ctrl+C
  kNobody,   // no terminal or console to ask on: a scheduled job, a service
};
// Shows `about` (what the question is about) and `question` on the
// terminal or console, and reads one line. Standard output gets `about` too,
// for a log: before the question where it is that terminal or console
// itself; after the answer where it is not, so that a log shown through tee
// never lands across the question. With nobody to ask, nothing is written.
Answer ask(const std::string& about, const std::string& question);

// Where the program has a console window of its own, which closes as it ends
// (Explorer opened it for a folder dropped on the program): shows `prompt`
// and waits for a key, so that what it printed can be read. Elsewhere, and
// at a prompt, returns at once.
void hold_own_window(const std::string& prompt);

// ---- Open files

// A stream that closes itself, for one whose close result nothing waits on;
// where it matters, the owner takes it with release() and checks fclose.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// fopen on a path of any length.
std::FILE* open_file(const Path& path, const char* mode);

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

// A failing call leaves errno saying why, as the C library's own calls do
// (on Windows too, for the system's calls behind these).

// ---- Names

// `path` with `suffix`, which is ASCII, appended.
Path with_suffix(const Path& path, const char* suffix);

// What stands at a name.
enum class Kind {
  kNothing,  // no file
  kFile,     // a regular file
  kFolder,   // a folder
  kLink,     // a symbolic link, a junction, or another link the system would follow
  kOther,    // a fifo, a device, or what could not be looked at
  kUnknown,  // in a folder's list: a name whose kind the medium would not tell
};

// The facts about what stands at a name the tool is to write a file under;
// the tool decides from them.
struct Existing {
  Kind kind = Kind::kOther;
  unsigned long names = 0;  // kFile: how many names the file has
  bool mine = false;        // kFile: the user's own (to root, every file is)
  File file;                // kFile: open for writing at its start, not truncated, where the user may write it
  bool readable = false;    // kFile: `file` reads too
  Access access;            // kFile: what the file has set, its owner and group among it
};

// Looks at what stands at `path` through a handle opened on it for writing
// (and, with `reading`, for reading too where the user may read it), without
// following a link, without truncating and without waiting (a fifo with no
// reader never blocks): what is written to is what was looked at. Where that
// open is refused, the facts come from the name, and no file is open: a
// refusal is the user's decision to keep that file.
Existing open_existing(const Path& path, bool reading = false);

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

// ---- Folders

// `name` in `folder`.
Path joined(const Path& folder, const Path& name);
// `path` with one separator between names, the system's own: two paths
// that differ only in how they separate names are then alike.
Path normalized(const Path& path);

// The folder a path names its file in ("." for a bare name), and that name.
Path folder_of(const Path& path);
Path name_of(const Path& path);

// What a name the person gave stands for, a link followed: they named it.
Kind kind_named(const Path& path);

// One name in a folder, as the medium spells it, and what stands there, a
// link not followed (it may lead back up, or off the medium).
struct Entry {
  Path name;
  Kind kind;
  bool hidden;  // hidden from a person: a name that starts with "." (a Mac's
                // "._DISK.D88" beside DISK.D88 on a stick), or on Windows one
                // with the hidden attribute (the recycle bin's folder)
};
// Every name in `folder` but "." and "..", in no set order; false where the
// folder cannot be read.
bool list_folder(const Path& folder, std::vector<Entry>& entries);

#endif
