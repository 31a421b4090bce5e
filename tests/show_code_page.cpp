// Tells the end-to-end tests what Windows (or Wine) gives a program, so that
// they run under what they mean to, and expect what it writes: the ANSI code
// page; with "console", the code page its console writes in, which a program
// whose output is captured writes its text in (a program with no console
// takes the one a new console gets); with "japanese", 1 where its user
// interface speaks Japanese.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
  if (argc > 1 && std::strcmp(argv[1], "console") == 0) {
    const UINT console = GetConsoleOutputCP();
    std::printf("%u\n", console != 0 ? console : GetOEMCP());
  } else if (argc > 1 && std::strcmp(argv[1], "japanese") == 0) {
    std::printf("%d\n", PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? 1 : 0);
  } else {
    std::printf("%u\n", GetACP());
  }
  return 0;
}
