// The backup beside an image, <image>.bak, for the programs, which have a
// place for one that the user keeps (the page's backup is the user's own
// file): made before the image is changed, and put back from.
#ifndef IMGWIDEN_BACKUP_H
#define IMGWIDEN_BACKUP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform.h"

// Why a step that writes was not done, as far as the system tells.
enum class Why {
  kNone,      // it was done
  kFull,      // no room on the medium
  kDenied,    // the user may not write there
  kReadOnly,  // the medium is read-only
  kInTheWay,  // something that may not be written over stands at the name
  kChanged,   // what stood at the name changed since it was looked at
  kFailed,    // the medium failed, or the system gave another reason
};

// Why, from errno as a failed call left it.
Why why_of(int error);

// What stands at a backup's name, as far as replacing it could lose
// anything: looked at before an image is widened, and again as its backup is
// written, which it must then still be.
struct Older {
  enum class Kind {
    kNothing,  // no file: nothing is replaced
    kSame,     // a file that holds the image's bytes, or the first of them:
               // nothing is lost
    kOther,    // a file with other bytes, or a link: replacing it loses it
    kKept,     // what no backup may replace (a folder, a file the user may
               // not write): no backup can be made there
  };
  Kind kind = Kind::kNothing;
  std::uint64_t fingerprint = 0;  // kOther: of its bytes, so that a change since shows
};
Older look_at_older(const Path& backup_path, const std::uint8_t* image, std::size_t size);

// Copies the image's bytes to `backup_path` and forces the copy onto the
// medium, by the route that what stands at that name allows. Where
// `expected` is given, what stands there must still be what it says, or
// nothing is written (kChanged). Done (kNone) only for a whole backup on the
// medium; otherwise no partial copy is left under the name.
Why back_up(const Path& backup_path, const Access& image_access, const std::uint8_t* image, std::size_t size,
            const Older* expected = nullptr);

// Puts an image's original back from its backup through the image's own
// stream, which it closes: `current` is what the image holds, `length` bytes
// read through that stream, and `original` its backup's kSourceImageSize
// bytes. What differs in the original's part goes first, forced onto the
// medium, then the image is cut to the original's length: in that order
// every state a crash leaves is the image as it was, or its original
// followed by new tracks that nothing points at, which the next run puts
// back in turn. Nothing is ever cut away first. kNone once it is on the
// medium.
Why put_back(File image, const std::uint8_t* current, std::size_t length, const std::uint8_t* original);

#endif
