// The test support on Windows, where the tests are a Windows program and the
// tool runs natively beside them: folders under %TEMP%, code page 932 from
// Windows' own tables, and runs of the tool through CreateProcessW, with
// every path and argument converted from UTF-8 to UTF-16 and never through
// the ANSI code page.
#include "test_support.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  if (length <= 0) throw std::runtime_error("not UTF-8: " + utf8);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], length);
  return text;
}

std::string narrow(const std::wstring& text, UINT code_page = CP_UTF8) {
  if (text.empty()) return std::string();
  const int length = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), &bytes[0], length, nullptr, nullptr);
  return bytes;
}

// The full path, with backslashes, in the extended-length form.
std::wstring extended(const std::string& path) {
  std::wstring text = wide(path);
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  if (text.rfind(L"\\\\?\\", 0) == 0) return text;
  const DWORD needed = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(text.c_str(), needed, &full[0], nullptr);
  if (needed == 0 || length == 0 || length >= needed) throw std::runtime_error("no full path for " + path);
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A command line word as the C runtime's parser (CommandLineToArgvW) reads
// it back: quoted where it holds a space, a tab or a quote, with the
// backslashes before a quote doubled.
std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

// A handle the child inherits: a fresh temporary file, deleted once closed.
HANDLE inheritable_temporary_file() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"imw", 0, name) == 0) {
    throw std::runtime_error("no temporary file");
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a temporary file");
  return file;
}

std::string rest_of(HANDLE file) {
  std::string text;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) text.append(block, got);
  return text;
}

// This process's environment, with the run's changes, as CreateProcessW
// takes it: sorted by name, whatever the case, each "NAME=value" ended by
// a null, and the block by another.
std::wstring environment_block(const RunOptions& options) {
  struct Less {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
  };
  std::map<std::wstring, std::wstring, Less> variables;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text = entry;
    const std::size_t equals = text.find(L'=', 1);  // "=C:=C:\..." names start with "="
    if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const std::string& name : options.unset) variables.erase(wide(name));
  for (const auto& [name, value] : options.environment) variables[wide(name)] = wide(value);
  std::wstring result;
  for (const auto& [name, value] : variables) result += name + L"=" + value + L'\0';
  return result + L'\0';
}

// The code page a run of the tool is to have, as the test preset asks for
// it, or 0 for the system's own.
UINT asked_code_page() {
  const char* asked = std::getenv("IMGWIDEN_CODE_PAGE");
  return asked != nullptr && *asked != '\0' ? static_cast<UINT>(std::strtoul(asked, nullptr, 10)) : 0;
}

BOOL CALLBACK add_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
  reinterpret_cast<std::vector<WORD>*>(found)->push_back(language);
  return TRUE;
}

// A copy of `program` whose manifest asks Windows for the code page of a
// locale that has it (Windows 11 and Server 2022 on): the ANSI code page is
// the system's otherwise, which a runner does not change without a restart.
// The program built is left as it is.
std::string in_code_page(const std::string& program, UINT code_page) {
  static std::map<std::string, std::string> copies;
  static TempDir folder;
  const auto known = copies.find(program);
  if (known != copies.end()) return known->second;
  const char* locale = code_page == 932 ? "ja-JP" : code_page == 1252 ? "en-US" : nullptr;
  if (locale == nullptr) throw std::runtime_error("no locale known for code page " + std::to_string(code_page));
  const std::string copy = folder / fs::u8path(program).filename().u8string();
  fs::copy_file(native_path(program), native_path(copy), fs::copy_options::overwrite_existing);
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
      "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>"
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/></requestedPrivileges></security></trustInfo>\n"
      "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>"
      "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">" +
      std::string(locale) + "</activeCodePage></windowsSettings></application>\n</assembly>\n";
  // Whatever manifest the linker put in goes first, in every language it has.
  std::vector<WORD> languages;
  if (HMODULE image = LoadLibraryExW(wide(copy).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
    EnumResourceLanguagesW(image, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), add_language,
                           reinterpret_cast<LONG_PTR>(&languages));
    FreeLibrary(image);
  }
  const HANDLE update = BeginUpdateResourceW(wide(copy).c_str(), FALSE);
  bool updated = update != nullptr;
  for (WORD language : languages) {
    updated = updated && UpdateResourceW(update, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), language, nullptr, 0);
  }
  updated = updated && UpdateResourceW(update, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1),
                                       MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), const_cast<char*>(manifest.data()),
                                       static_cast<DWORD>(manifest.size()));
  if (update != nullptr && !EndUpdateResourceW(update, !updated)) updated = false;
  if (!updated) throw std::runtime_error("cannot give " + copy + " a manifest for code page " + std::to_string(code_page));
  return copies[program] = copy;
}

}  // namespace

std::string in_asked_code_page(const std::string& program) {
  const UINT code_page = asked_code_page();
  const std::string extension = program.size() > 4 ? program.substr(program.size() - 4) : "";
  if (code_page == 0 || !emulator().empty() || (extension != ".exe" && extension != ".EXE")) return program;
  return in_code_page(program, code_page);
}

namespace {

// A job object whose messages come to a completion port of its own.
struct Job {
  Job() {
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {handle, port};
    if (handle == nullptr || port == nullptr ||
        !SetInformationJobObject(handle, JobObjectAssociateCompletionPortInformation, &association, sizeof association)) {
      throw std::runtime_error("no job object: error " + std::to_string(GetLastError()));
    }
  }
  ~Job() {
    if (port != nullptr) CloseHandle(port);
    if (handle != nullptr) CloseHandle(handle);
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void wait_until_empty() const {
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED overlapped = nullptr;
    while (message != JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
      if (!GetQueuedCompletionStatus(port, &message, &key, &overlapped, INFINITE)) {
        throw std::runtime_error("the run's job sent no message: error " + std::to_string(GetLastError()));
      }
    }
  }

  HANDLE handle = CreateJobObjectW(nullptr, nullptr);
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
};

Outcome run_once(const TempDir& dir, const std::wstring& command_line, const RunOptions& options) {
  if (options.file_size_limit != kNoLimit || !options.wrapper.empty() || !options.root.empty() ||
      options.as_ordinary_user || options.output == Output::kTerminal) {
    throw std::runtime_error("a file-size limit, a wrapper, a root, another user or a terminal are POSIX's");
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE output_read = nullptr;
  HANDLE output_write = nullptr;
  if (options.output == Output::kPipe) {
    if (!CreatePipe(&output_read, &output_write, &inherit, 0)) throw std::runtime_error("no pipe");
    SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
  } else {
    output_write = inheritable_temporary_file();
  }
  HANDLE input = nullptr;
  if (!options.input.empty()) {
    input = inheritable_temporary_file();
    DWORD written = 0;
    if (!WriteFile(input, options.input.data(), static_cast<DWORD>(options.input.size()), &written, nullptr) ||
        SetFilePointer(input, 0, nullptr, FILE_BEGIN) != 0) {
      throw std::runtime_error("cannot write the tool's input");
    }
  } else {
    input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output_write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  std::wstring line = command_line;
  std::wstring environment = environment_block(options);
  const std::wstring folder = wide(dir.path());
  // Every process of the run in a job of its own, which says when the last
  // has ended: only then is the run's folder free to remove. Wine's console
  // host (conhost.exe), started for the program's console, runs in the
  // program's folder and ends a moment after the program.
  const Job job;
  // A console of its own, never shown: a program that changes its console
  // (chcp) changes that one, not the one the tests run in.
  // Wine now and then fails such a start with ERROR_INTERNAL_ERROR: the new
  // process, or the console host it starts for it, ended before it had
  // begun, and nothing of the program ran (once in a fresh Debian's run of
  // some thousand starts, never here). A Windows does not, so only there is
  // the start tried again, on that error alone.
  BOOL started = FALSE;
  DWORD error = 0;
  for (int tries = 1;; ++tries) {
    started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, &environment[0],
                             folder.c_str(), &startup, &process);
    error = GetLastError();
    if (started || error != ERROR_INTERNAL_ERROR || !under_wine() || tries == 3) break;
  }
  CloseHandle(input);
  if (options.output == Output::kPipe) CloseHandle(output_write);
  if (!started) {
    if (output_read != nullptr) CloseHandle(output_read);
    if (options.output != Output::kPipe) CloseHandle(output_write);
    throw std::runtime_error("cannot start " + narrow(command_line) + ": error " + std::to_string(error));
  }
  if (!AssignProcessToJobObject(job.handle, process.hProcess)) {
    const DWORD refused = GetLastError();
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    throw std::runtime_error("cannot put " + narrow(command_line) + " in a job: error " + std::to_string(refused));
  }
  ResumeThread(process.hThread);
  std::string output;
  if (options.output == Output::kPipe) {
    output = rest_of(output_read);  // to the end: every writer has let go
    CloseHandle(output_read);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  job.wait_until_empty();
  if (options.output != Output::kPipe) {
    SetFilePointer(output_write, 0, nullptr, FILE_BEGIN);
    output = rest_of(output_write);
    CloseHandle(output_write);
  }
  return {output, static_cast<int>(status)};
}

}  // namespace

fs::path native_path(const std::string& path) { return fs::path(extended(path)); }

namespace {

// The long form of %TEMP% (a runner's is a short 8.3 name), so that a path
// the tool prints is the one the test made.
std::wstring temporary_folder() {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
  wchar_t full[32768];
  const DWORD long_length = GetLongPathNameW(base, full, 32768);
  std::wstring folder = long_length > 0 && long_length < 32768 ? std::wstring(full, long_length) : std::wstring(base);
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

}  // namespace

TempDir::TempDir(const std::string& parent) {
  const std::wstring folder = parent.empty() ? temporary_folder() : wide(parent);
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::wstring name = folder + L"\\imgwiden-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64() % 1000000) + L"-" + std::to_wstring(attempt);
    if (CreateDirectoryW(name.c_str(), nullptr)) {
      path_ = narrow(name);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

// By FindFirstFileW, as entries_under finds them: MinGW-w64's
// std::filesystem iterators go astray in folders past MAX_PATH, even in the
// extended-length form. Deepest first, each link itself rather than what it
// names; a read-only attribute, which the tests set on some files, is taken
// off first, as it stops a removal.
TempDir::~TempDir() {
  const auto found = entries_under(path_);
  for (auto entry = found.rbegin(); entry != found.rend(); ++entry) {
    const std::wstring name = extended(path_ + "/" + entry->first);
    SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((entry->second & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      RemoveDirectoryW(name.c_str());
    } else {
      DeleteFileW(name.c_str());
    }
  }
  RemoveDirectoryW(extended(path_).c_str());
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(native_path(path_))) names.push_back(entry.path().filename().u8string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

void add_entries(const std::wstring& folder, const std::string& from, std::vector<std::pair<std::string, unsigned long>>& found) {
  WIN32_FIND_DATAW data;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::string path = from + narrow(name);
    found.emplace_back(path, data.dwFileAttributes);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      add_entries(folder + L"\\" + name, path + "/", found);
    }
  } while (FindNextFileW(search, &data));
  FindClose(search);
}

}  // namespace

std::vector<std::pair<std::string, unsigned long>> entries_under(const std::string& folder) {
  std::vector<std::pair<std::string, unsigned long>> found;
  add_entries(extended(folder), "", found);
  std::sort(found.begin(), found.end());
  return found;
}

// Wine's own ntdll exports its version; Windows' has no such function.
bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::vector<std::string> files_under(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& [path, attributes] : entries_under(folder)) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(path);
  }
  return names;
}

std::string shift_jis(const std::string& utf8) {
  const std::wstring text = wide(utf8);
  BOOL lacked = FALSE;
  const int length = WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, &lacked);
  if (lacked || (length == 0 && !text.empty())) throw std::runtime_error("not convertible to CP932: " + utf8);
  return narrow(text, 932);
}

std::string output_of(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = _wpopen(wide(command).c_str(), L"rb")) {
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) output.append(block, got);
    _pclose(pipe);
  }
  return output;
}

User ordinary_user() { return {0, 0, false}; }

Outcome run_tool(const TempDir& dir, const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> words = options.program;
  if (words.empty()) {
    if (!emulator().empty()) words.push_back(emulator());
    words.push_back(tool_path());
  }
  // The program by its Windows path, in the code page asked for.
  const std::size_t program = options.program.empty() && !emulator().empty() ? 1 : 0;
  words[program] = in_asked_code_page(words[program]);
  std::replace(words[program].begin(), words[program].end(), '/', '\\');
  std::wstring line;
  for (std::size_t i = 0; i < words.size(); ++i) line += (i > 0 ? L" " : L"") + quoted(wide(words[i]));
  for (const std::string& arg : args) line += L" " + quoted(wide(arg));
  return run_once(dir, line, options);
}

Outcome run_command_line(const TempDir& dir, const std::string& command_line, const RunOptions& options) {
  return run_once(dir, wide(command_line), options);
}
