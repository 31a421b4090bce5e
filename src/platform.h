// The seam to the operating system: what the tool needs of an open file that
// standard C++ offers only through std::filesystem paths. Those are no help
// here: a path must reach the file system exactly as fopen takes it, and on
// Windows std::filesystem may convert a narrow path with another code page
// than fopen does, so a Shift-JIS path could name some other file.
#ifndef IMGWIDEN_PLATFORM_H
#define IMGWIDEN_PLATFORM_H

#include <cstdio>

// True when both streams are open on one file (through a hard or a symbolic
// link, say), and also when that cannot be told.
bool may_be_same_file(std::FILE* a, std::FILE* b);

// Cuts or extends the file behind a stream with no pending output to size bytes.
bool resize_open_file(std::FILE* file, long size);

#endif
