// Writes the blank sample image to the path it is given; run by the build.
#include "image.h"

#include <cstdio>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("usage: make_sample FILE\n", stderr);
    return 2;
  }
  if (!write_sample_image(argv[1])) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
