// The seam on Windows: UTF-16 paths from wmain to the file system.
#include "platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

constexpr UINT kShiftJis = 932;

// Windows refuses a path of MAX_PATH characters or more unless it comes in
// the extended-length form, which the file system takes literally: so that
// form is made from the full path, with "." and ".." already resolved.
// Shorter paths go as given, so that they mean what they mean to every other
// program.
std::wstring usable_form(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  if (full.size() < MAX_PATH) return path;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  return L"\\\\?\\" + full;
}

// The path in `code_page`, for captured output.
std::string in_code_page(const std::wstring& path, UINT code_page) {
  std::string text;
  if (code_page == CP_UTF8) {
    // Whole, as no character is lacking there; an unpaired surrogate comes
    // out as U+FFFD.
    const int length = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return text;
    text.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), &text[0], length, nullptr, nullptr);
    return text;
  }
  for (std::size_t at = 0; at < path.size();) {
    // One character at a time, so that each one the code page lacks, even
    // one outside the Basic Multilingual Plane, becomes one "?".
    const int units = IS_HIGH_SURROGATE(path[at]) && at + 1 < path.size() && IS_LOW_SURROGATE(path[at + 1]) ? 2 : 1;
    char bytes[8];
    BOOL lacked = FALSE;
    const int length = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, &path[at], units, bytes,
                                           sizeof bytes, nullptr, &lacked);
    if (length <= 0 || lacked) {
      text += '?';
    } else {
      text.append(bytes, static_cast<std::size_t>(length));
    }
    at += static_cast<std::size_t>(units);
  }
  return text;
}

// UTF-8 text as UTF-16; for a console, with CR LF line ends as the C
// runtime's text mode gives a file. Bytes that are no UTF-8 come out as
// U+FFFD.
std::wstring utf16(const std::string& utf8, bool for_console) {
  std::wstring text;
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return text;
  std::wstring converted(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &converted[0], length);
  if (!for_console) return converted;
  for (wchar_t c : converted) {
    if (c == L'\n') text += L'\r';
    text += c;
  }
  return text;
}

// The console behind standard output, where it is one.
bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The console's own input and screen, whatever standard input and output
// are; invalid where the program has no console.
HANDLE open_console(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

// errno for the system's last error, as the C runtime sets it for its own
// calls: the callers say why a write failed from errno alone.
void set_errno_from_last_error() {
  switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_WRITE_PROTECT:
      errno = EROFS;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    default:
      errno = EIO;
  }
}

// WriteConsoleW takes a limited amount at a time on older Windows: a path
// can be 32767 characters long. Pieces end between characters, never inside
// a surrogate pair.
void write_console(HANDLE console, const std::wstring& text) {
  constexpr std::size_t kPiece = 8192;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = text.size() - at < kPiece ? text.size() - at : kPiece;
    if (at + size < text.size() && IS_HIGH_SURROGATE(text[at + size - 1])) --size;
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data() + at, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      return;
    }
    at += written;
  }
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) { return program(std::vector<Path>(argv, argv + argc)); }

Path with_suffix(const Path& path, const char* suffix) {
  Path result = path;
  while (*suffix != '\0') result += static_cast<wchar_t>(*suffix++);
  return result;
}

std::FILE* open_file(const Path& path, const char* mode) {
  return _wfopen(usable_form(path).c_str(), with_suffix(L"", mode).c_str());
}

// A new file inherits the folder's permissions, as any file made there does.
Access access_of(std::FILE*) { return {}; }

// Windows keeps owners in security descriptors, and a file the user may not
// write refuses the open: every file that opens is taken for the user's own.
Existing open_existing(const Path& path, bool reading) {
  Existing existing;
  // Shared for reading, writing and deleting, as every file the tool opens:
  // a scanner or a sync client that holds the backup open the same way does
  // not stop it being refreshed. A link is opened as itself. A file the user
  // may write but not read is written all the same.
  const auto open = [&](DWORD access) {
    return CreateFileW(usable_form(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  HANDLE handle = reading ? open(GENERIC_READ | GENERIC_WRITE) : INVALID_HANDLE_VALUE;
  const bool readable = handle != INVALID_HANDLE_VALUE;
  if (!readable && (!reading || GetLastError() == ERROR_ACCESS_DENIED)) handle = open(GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) existing.kind = Kind::kNothing;
    set_errno_from_last_error();
    return existing;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    CloseHandle(handle);
    return existing;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    existing.kind = Kind::kLink;
    return existing;
  }
  existing.kind = Kind::kFile;
  existing.names = information.nNumberOfLinks;
  existing.mine = true;
  // The read-only attribute is the user's no, even where a file system lets
  // the open through.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    CloseHandle(handle);
    return existing;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    CloseHandle(handle);
    return existing;
  }
  std::FILE* file = _fdopen(fd, readable ? "r+b" : "wb");
  if (file == nullptr) {
    _close(fd);
    return existing;
  }
  existing.file.reset(file);
  existing.readable = readable;
  return existing;
}

// _wopen rather than fopen's "x" mode, which the msvcrt.dll that MinGW
// programs use lacks. The new file gets the folder's inherited permissions,
// as any file made there does.
File create_new_file(const Path& path, const Access&) {
  const int fd = _wopen(usable_form(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    // The file was made here, so it goes: no one else has had it.
    _close(fd);
    remove_file(path);
  }
  return File(file);
}

// Write-through: the call returns once the new name is on the medium, which
// is what a folder sync gives elsewhere. A virus scanner or an indexer may
// hold either file for a moment: a rename refused while one is open, which
// Windows reports as access denied when it is the file being replaced, is
// tried again for about a second.
bool replace_file(const Path& from, const Path& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(usable_form(from).c_str(), usable_form(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return true;
    }
    const DWORD error = GetLastError();
    const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (!held || attempt == 10) {
      set_errno_from_last_error();
      return false;
    }
    Sleep(100);
  }
}

bool remove_file(const Path& path) { return _wremove(usable_form(path).c_str()) == 0; }

// ftell's long has 32 bits on Windows: a file over 2 GiB would pass for one
// that cannot be measured.
long long measure_open_file(std::FILE* file) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
  return _ftelli64(file);
}

void print_message(const Message& message, const Path& path) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (is_console(out)) {
    std::wstring line = with_path(utf16(message.utf8, true), path);
    // A person's prompt starts on a line of its own; captured output keeps
    // the bytes that scripts rely on.
    if (line.empty() || line.back() != L'\n') line += L"\r\n";
    // Whatever the C runtime holds must come out first.
    std::fflush(stdout);
    write_console(out, line);
    return;
  }
  const std::string line = with_path<std::string>(message.shift_jis, in_code_page(path, kShiftJis));
  std::fwrite(line.data(), 1, line.size(), stdout);
}

void print_text(const std::string& utf8) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (is_console(out)) {
    std::fflush(stdout);
    write_console(out, utf16(utf8, true));
    return;
  }
  // The code page a console would show it in: a log read in that console
  // reads as it would have on the screen. A program with no console at all
  // takes the one a new console gets.
  UINT code_page = GetConsoleOutputCP();
  if (code_page == 0) code_page = GetOEMCP();
  const std::string bytes = in_code_page(utf16(utf8, false), code_page);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

std::string text_of(const Path& path) { return in_code_page(path, CP_UTF8); }

bool speaks_japanese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

namespace {

BOOL WINAPI ctrl_c_ends_the_read(DWORD event) { return event == CTRL_C_EVENT ? TRUE : FALSE; }

}  // namespace

// A console that shows no window (a program started with CREATE_NO_WINDOW,
// a service's) has no one in front of it. Ctrl+C there is an answer, no:
// it stops the read, not the run, which then says that nothing was changed.
Answer ask(const std::string& about, const std::string& question) {
  if (GetConsoleWindow() == nullptr) return Answer::kNobody;
  const HANDLE in = open_console(L"CONIN$");
  if (in == INVALID_HANDLE_VALUE) return Answer::kNobody;
  const HANDLE screen = open_console(L"CONOUT$");
  if (screen == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    return Answer::kNobody;
  }
  const bool output_is_console = is_console(GetStdHandle(STD_OUTPUT_HANDLE));
  if (output_is_console) print_text(about);
  std::fflush(stdout);
  write_console(screen, utf16(output_is_console ? question : about + question, true));
  // A line as typed, shown as it is typed.
  DWORD mode = 0;
  const bool moded = GetConsoleMode(in, &mode) != 0;
  if (moded) SetConsoleMode(in, mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  // Ctrl+C ends the read (ReadConsoleW returns with nothing), not the program.
  SetConsoleCtrlHandler(ctrl_c_ends_the_read, TRUE);
  std::wstring line;
  bool entered = false;
  for (;;) {
    wchar_t typed[256];
    DWORD got = 0;
    if (!ReadConsoleW(in, typed, 256, &got, nullptr) || got == 0) break;
    line.append(typed, got);
    if (line.find(L'\n') != std::wstring::npos || line.find(L'\r') != std::wstring::npos) {
      entered = true;
      break;
    }
  }
  SetConsoleCtrlHandler(ctrl_c_ends_the_read, FALSE);
  if (moded) SetConsoleMode(in, mode);
  if (!entered) {
    write_console(screen, L"\r\n");
    line.clear();
  }
  CloseHandle(screen);
  CloseHandle(in);
  if (!output_is_console) print_text(about);
  const std::size_t first = line.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return Answer::kNo;
  // y, as typed with a Japanese input method on: the full-width letters.
  const wchar_t c = line[first];
  return c == L'y' || c == L'Y' || c == L'\xFF59' || c == L'\xFF39' ? Answer::kYes : Answer::kNo;
}

// Explorer starts a console program in a console of its own, which closes
// with it; from a prompt, the prompt's process shares the console.
void hold_own_window(const std::string& prompt) {
  DWORD processes[2];
  if (GetConsoleWindow() == nullptr || GetConsoleProcessList(processes, 2) != 1) return;
  const HANDLE in = open_console(L"CONIN$");
  const HANDLE screen = open_console(L"CONOUT$");
  if (in != INVALID_HANDLE_VALUE && screen != INVALID_HANDLE_VALUE) {
    // A key pressed before the prompt shows is no answer to it; one pressed
    // once it shows is.
    FlushConsoleInputBuffer(in);
    std::fflush(stdout);
    write_console(screen, utf16(prompt, true));
    for (;;) {
      INPUT_RECORD record;
      DWORD got = 0;
      if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) break;
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
  }
  if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
}

bool resize_open_file(std::FILE* file, long size) {
  return _chsize_s(_fileno(file), size) == 0;
}

Path joined(const Path& folder, const Path& name) {
  if (folder.empty()) return name;
  return folder.back() == L'\\' || folder.back() == L'/' ? folder + name : folder + L'\\' + name;
}

namespace {

std::wstring::size_type last_separator(const Path& path) { return path.find_last_of(L"\\/"); }

}  // namespace

Path normalized(const Path& path) {
  Path result;
  for (std::size_t at = 0; at < path.size(); ++at) {
    const wchar_t c = path[at] == L'/' ? L'\\' : path[at];
    // A share's two leading backslashes stay two.
    if (c != L'\\' || at < 2 || result.empty() || result.back() != L'\\') result += c;
  }
  return result;
}

Path folder_of(const Path& path) {
  const std::wstring::size_type separator = last_separator(path);
  if (separator == std::wstring::npos) return L".";
  // The root of a drive keeps its backslash: "C:" alone is the drive's
  // current folder.
  if (separator == 0 || (separator == 2 && path[1] == L':')) return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

Path name_of(const Path& path) {
  const std::wstring::size_type separator = last_separator(path);
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

Kind kind_named(const Path& path) {
  const DWORD attributes = GetFileAttributesW(usable_form(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Kind::kNothing : Kind::kOther;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Kind::kFolder;
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? Kind::kOther : Kind::kFile;
}

bool list_folder(const Path& folder, std::vector<Entry>& entries) {
  WIN32_FIND_DATAW found;
  const HANDLE listing = FindFirstFileW(usable_form(joined(folder, L"*")).c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    // A junction or a symbolic link is a link; a file that a cloud client
    // keeps as a placeholder has a reparse point of another kind, and is the
    // file it stands for.
    const bool reparse = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool link = reparse && (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    Kind kind = Kind::kFile;
    if (link) {
      kind = Kind::kLink;
    } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      kind = Kind::kFolder;
    } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      kind = Kind::kOther;
    }
    entries.push_back({name, kind, name[0] == L'.' || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0});
  } while (FindNextFileW(listing, &found));
  const bool whole = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(listing);
  return whole;
}

bool flush_to_medium(std::FILE* file) {
  // _commit is FlushFileBuffers on the file's handle.
  return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

// NTFS and FAT record a new name with the file's own flush, and a rename
// with MOVEFILE_WRITE_THROUGH; a folder handle cannot be flushed without
// backup rights.
bool sync_folder_of(const Path&) { return true; }
