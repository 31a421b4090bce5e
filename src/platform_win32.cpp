// The seam on Windows: UTF-16 paths from wmain to the file system.
#include "platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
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

// The path in code page 932, for captured output.
std::string shift_jis(const std::wstring& path) {
  std::string text;
  for (std::size_t at = 0; at < path.size();) {
    // One character at a time, so that each one 932 lacks, even one outside
    // the Basic Multilingual Plane, becomes one "?".
    const int units = IS_HIGH_SURROGATE(path[at]) && at + 1 < path.size() && IS_LOW_SURROGATE(path[at + 1]) ? 2 : 1;
    char bytes[8];
    BOOL lacked = FALSE;
    const int length = WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, &path[at], units, bytes,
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

// The UTF-8 text as UTF-16, with CR LF line ends as the C runtime's text
// mode would give. The texts are the tool's own, so always convertible.
std::wstring utf16(const char* utf8) {
  std::wstring text;
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (length <= 1) return text;
  std::wstring converted(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &converted[0], length);
  converted.resize(static_cast<std::size_t>(length - 1));
  for (wchar_t c : converted) {
    if (c == L'\n') text += L'\r';
    text += c;
  }
  return text;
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

int wmain(int argc, wchar_t* argv[]) { return run(std::vector<Path>(argv, argv + argc)); }

bool has_backup_place() { return true; }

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
Existing open_existing(const Path& path) {
  Existing existing;
  // Shared for reading, writing and deleting, as every file the tool opens:
  // a scanner or a sync client that holds the backup open the same way does
  // not stop it being refreshed. A link is opened as itself.
  const HANDLE handle = CreateFileW(usable_form(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) existing.kind = Kind::kNothing;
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
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    _close(fd);
    return existing;
  }
  existing.file.reset(file);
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
    if (!held || attempt == 10) return false;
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
  DWORD mode = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
    std::wstring line = with_path(utf16(message.utf8), path);
    // A person's prompt starts on a line of its own; captured output keeps
    // the bytes that scripts rely on.
    if (line.empty() || line.back() != L'\n') line += L"\r\n";
    // Whatever the C runtime holds must come out first.
    std::fflush(stdout);
    write_console(out, line);
    return;
  }
  const std::string line = with_path<std::string>(message.shift_jis, shift_jis(path));
  std::fwrite(line.data(), 1, line.size(), stdout);
}

bool resize_open_file(std::FILE* file, long size) {
  return _chsize_s(_fileno(file), size) == 0;
}

bool flush_to_medium(std::FILE* file) {
  // _commit is FlushFileBuffers on the file's handle.
  return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

// NTFS and FAT record a new name with the file's own flush, and a rename
// with MOVEFILE_WRITE_THROUGH; a folder handle cannot be flushed without
// backup rights.
bool sync_folder_of(const Path&) { return true; }
