// Holds a file open while it runs a program, as a cloud-sync client, an
// indexer or a virus scanner does, and ends with the program's status.
//   hold_open HOW FILE PROGRAM [ARGUMENT...]
// HOW is one of:
//   share   reading, sharing reading, writing and deleting with everyone
//   delete  reading and deleting (as a client that may move the file),
//           sharing all three
//   alone   reading, sharing nothing: no one else may open the file at all
//   brief   reading, sharing reading and writing but not deleting, so that
//           no one may rename over the file; let go about 300 ms after
//           FILE.tmp appears, as a scanner lets go of a file it has read
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t* argv[]) {
  if (argc < 4) return 120;
  const std::wstring how = argv[1];
  const std::wstring file = argv[2];
  DWORD access = GENERIC_READ;
  DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (how == L"delete") {
    access |= DELETE;
  } else if (how == L"alone") {
    sharing = 0;
  } else if (how == L"brief") {
    sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  } else if (how != L"share") {
    return 120;
  }
  HANDLE held = CreateFileW(file.c_str(), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 121;
  // The arguments in quotes, which none of the tests' names holds.
  std::wstring command;
  for (int i = 3; i < argc; ++i) command += (i > 3 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return 122;
  }
  if (how == L"brief") {
    // The copy that is to replace the file is being written: the rename
    // over the file comes within moments, and finds it still held.
    const std::wstring temporary = file + L".tmp";
    while (GetFileAttributesW(temporary.c_str()) == INVALID_FILE_ATTRIBUTES &&
           WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
    }
    Sleep(300);
    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 123;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return static_cast<int>(status);
}
