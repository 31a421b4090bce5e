// The tool's steps on one image, which every door takes: the program for one
// image, the folder commands and the page. Each step says whether it did
// what it claims on the medium; the caller decides what follows.
#ifndef IMGWIDEN_STEPS_H
#define IMGWIDEN_STEPS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "image.h"
#include "platform.h"

// Opens an image for reading and writing, unbuffered: every write reaches
// the system as the tool makes it, so the order on the medium is the tool's
// own, the header goes in one write, and a failed write leaves nothing in a
// buffer for a later call to flush. Null where it cannot be opened.
File open_image(const Path& path);

// What reading an open image found.
struct Read {
  long long length = -1;  // its length, -1 where it cannot be measured (a pipe has no end to seek to)
  bool whole = false;     // its bytes are in the buffer: it was no longer than the buffer, and read to its end
};

// Measures the image and, where it is no longer than `capacity`, reads it
// from its start into `buffer`.
Read read_image(std::FILE* image, std::uint8_t* buffer, std::size_t capacity);

// Widens an image of kSourceImageSize bytes in place, through its stream,
// which it closes: the new tracks, forced onto the medium, then the header
// that points at them, forced too. `original` is the image's bytes as read.
// A failure puts the image back as it was, as far as the medium lets it,
// and is reported: true only for an image widened and on the medium.
bool widen_in_place(File image, const Path& path, const std::uint8_t* original);

// The one-image run of the program and of the page: opens and reads the
// image named, makes its backup where `back_up` is given (a backup that
// cannot be made is passed over: the image is widened all the same), widens
// it, and prints each of the tool's messages as it comes true. Returns the
// exit status: 1 for an image that could not be changed, 0 otherwise.
using BackUpStep = bool (*)(const Path& path, std::FILE* image, const std::uint8_t* original);
int widen_image(const Path& path, BackUpStep back_up);

#endif
