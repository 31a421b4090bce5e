// Compares two files byte for byte, as Windows' own fc /b does for the batch
// file that puts originals back: status 0 where they are the same, 1 where
// they differ (in a byte or in length), 2 where either cannot be read or the
// arguments are not "/b FILE FILE". Wine's fc is a stub that says every two
// files are the same; the tests run this in its place. With
// IMGWIDEN_FC_ENDS_AT_THE_SHORTER set, it compares only as far as the
// shorter file goes, as a faulty fc might, for the test that the batch file
// trusts no comparison alone.
#include <cstdio>
#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t* argv[]) {
  if (argc != 4 || std::wcscmp(argv[1], L"/b") != 0) return 2;
  std::FILE* first = _wfopen(argv[2], L"rb");
  std::FILE* second = _wfopen(argv[3], L"rb");
  int status = 2;
  if (first != nullptr && second != nullptr) {
    for (;;) {
      const int a = std::fgetc(first);
      const int b = std::fgetc(second);
      if ((a == EOF || b == EOF) && std::getenv("IMGWIDEN_FC_ENDS_AT_THE_SHORTER") != nullptr) {
        status = std::ferror(first) || std::ferror(second) ? 2 : 0;
        break;
      }
      if (a != b) {
        status = std::ferror(first) || std::ferror(second) ? 2 : 1;
        break;
      }
      if (a == EOF) {
        status = std::ferror(first) || std::ferror(second) ? 2 : 0;
        break;
      }
    }
  }
  if (first != nullptr) std::fclose(first);
  if (second != nullptr) std::fclose(second);
  return status;
}
