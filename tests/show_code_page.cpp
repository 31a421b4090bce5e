// Prints the ANSI code page Windows (or Wine) gives a program, so that the
// end-to-end tests can make sure they run under the one they mean to.
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("%u\n", GetACP());
  return 0;
}
