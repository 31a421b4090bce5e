// imgwiden: widens a 35-cylinder D88 image of the 66 word processor to 41
// cylinders in place, after copying it to <image>.bak.
#include "backup.h"
#include "messages.h"
#include "platform.h"
#include "steps.h"

namespace {

// The backup of the image's bytes as read, as private as the image. One that
// cannot be made is passed over, as the program always has: the image is
// widened without it.
bool back_up_beside(const Path& path, std::FILE* image, const std::uint8_t* original) {
  return back_up(with_suffix(path, ".bak"), access_of(image), original, kSourceImageSize) == Why::kNone;
}

}  // namespace

int program(const std::vector<Path>& args) {
  if (args.size() < 2) {
    print_message(kTitle);
    print_message(kUsage);
    return 0;
  }
  return widen_image(args[1], back_up_beside);
}
