// The seam on Windows: UTF-16 paths from wmain to the file system.
#include "platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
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

bool file_information(std::FILE* file, BY_HANDLE_FILE_INFORMATION* info) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, info) != 0;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) { return run(std::vector<Path>(argv, argv + argc)); }

Path with_suffix(const Path& path, const char* suffix) {
  Path result = path;
  while (*suffix != '\0') result += static_cast<wchar_t>(*suffix++);
  return result;
}

std::FILE* open_file(const Path& path, const char* mode) {
  return _wfopen(usable_form(path).c_str(), with_suffix(L"", mode).c_str());
}

bool remove_file(const Path& path) { return _wremove(usable_form(path).c_str()) == 0; }

std::string printable(const Path& path) {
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
bool sync_folder_of(const Path&) { return true; }
