// The seam to the operating system: what the tool needs of an open file that
// standard C++ offers only through std::filesystem paths, or not at all.
// std::filesystem is no help here: a path must reach the file system exactly
// as fopen takes it, and on Windows std::filesystem may convert a narrow path
// with another code page than fopen does, so a Shift-JIS path could name some
// other file.
#ifndef IMGWIDEN_PLATFORM_H
#define IMGWIDEN_PLATFORM_H

#include <cstdio>
#include <string>

// True when both streams are open on one file (through a hard or a symbolic
// link, say), and also when that cannot be told.
bool may_be_same_file(std::FILE* a, std::FILE* b);

// Cuts or extends the file behind a stream with no pending output to size bytes.
bool resize_open_file(std::FILE* file, long size);

// Flushes the stream and forces what it wrote through the operating system's
// cache onto the medium. False when either step failed: the data may then
// never have arrived, even though every earlier write succeeded.
bool flush_to_medium(std::FILE* file);

// Forces the folder that holds `path` onto the medium, so that a file newly
// created there keeps its name after a power cut. A file system that cannot
// sync a folder is no failure: there is nothing more to do on it.
bool sync_folder_of(const std::string& path);

#endif
