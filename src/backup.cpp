#include "backup.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "image.h"

namespace {

// How a backup is made, by what stands at its name.
enum class Route {
  kCreate,   // nothing there: a new file
  kRefresh,  // the user's own older backup: written over in place
  kReplace,  // a new file renamed over the name, written through nothing
  kNone,     // kept as it is, and no backup
};

}  // namespace

Why why_of(int error) {
  switch (error) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return Why::kFull;
    case EACCES:
    case EPERM:
      return Why::kDenied;
#ifdef EROFS
    case EROFS:
      return Why::kReadOnly;
#endif
    default:
      return Why::kFailed;
  }
}

namespace {

// A plain file of the user's own is refreshed in place, which keeps what
// they set on it and needs neither room for a second copy nor a folder they
// may write. A link, a file with other names, or a file of another user's
// is never written through: someone else may have put it there, or may
// read it; its name is replaced, where the folder allows that (a sticky
// folder keeps another user's name). What the user may not write, and what
// is no file at all, is kept as it is.
Route choose_route(const Existing& existing) {
  switch (existing.kind) {
    case Kind::kNothing:
      return Route::kCreate;
    case Kind::kLink:
      return Route::kReplace;
    case Kind::kFile:
      if (!existing.mine) return Route::kReplace;
      if (existing.file == nullptr) return Route::kNone;
      return existing.names == 1 ? Route::kRefresh : Route::kReplace;
    case Kind::kFolder:
    case Kind::kOther:
    case Kind::kUnknown:
      break;
  }
  return Route::kNone;
}

// The access of a new backup, which holds what the image holds: as private
// as the image, the user's own. Only one that replaces a file of the user's
// own with other names keeps that file's owner and bits, and still grants
// no one more than the image does.
Access backup_access(const Existing& existing, const Access& image) {
  if (existing.kind != Kind::kFile || !existing.mine) return image;
  Access kept = existing.access;
  kept.permissions &= image.permissions | 0700;
  kept.exact = true;
  return kept;
}

// Writes the bytes into a file open for writing at its start, cuts away
// what an older, longer file held beyond them, and forces it onto the medium;
// then closes it. A full disk often shows itself only when the last block is
// flushed, and a failing medium only when the cache is written back. A file
// no longer than the bytes is not cut: FAT32 through FUSE refuses any cut
// that does not shorten a file.
Why write_whole(File file, const std::uint8_t* bytes, std::size_t size) {
  std::FILE* stream = file.release();
  Why why = Why::kNone;
  if (std::fwrite(bytes, 1, size, stream) != size || std::fflush(stream) != 0) why = why_of(errno);
  if (why == Why::kNone) {
    const long long length = measure_open_file(stream);
    const bool cut = length == static_cast<long long>(size) ||
                     (length > static_cast<long long>(size) && resize_open_file(stream, static_cast<long>(size)));
    if (!cut) why = why_of(errno);
  }
  if (why == Why::kNone && !flush_to_medium(stream)) why = why_of(errno);
  if (std::fclose(stream) != 0 && why == Why::kNone) why = why_of(errno);
  return why;
}

// FNV-1a, over the bytes an older backup held when it was looked at: enough
// to tell that someone wrote to it since.
struct Fingerprint {
  std::uint64_t value = 0xcbf29ce484222325u;
  void add(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 0x100000001b3u;
  }
};

// What stands at the name, read through the handle that would write it.
Older older_of(const Existing& existing, const std::uint8_t* image, std::size_t size) {
  Older older;
  switch (choose_route(existing)) {
    case Route::kCreate:
      return older;
    case Route::kNone:
      older.kind = Older::Kind::kKept;
      return older;
    case Route::kRefresh:
    case Route::kReplace:
      break;
  }
  older.kind = Older::Kind::kOther;
  if (existing.kind != Kind::kFile || existing.file == nullptr || !existing.readable) return older;
  std::FILE* file = existing.file.get();
  if (std::fseek(file, 0, SEEK_SET) != 0) return older;
  Fingerprint fingerprint;
  bool same = true;
  std::size_t at = 0;
  std::uint8_t block[1 << 16];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    fingerprint.add(block, got);
    same = same && at + got <= size && std::memcmp(block, image + at, got) == 0;
    at += got;
  }
  older.fingerprint = fingerprint.value ^ at;
  // A copy of the image cut short (by a crash while it was made) holds
  // nothing the image does not either.
  if (same && std::ferror(file) == 0) older.kind = Older::Kind::kSame;
  return older;
}

bool same_older(const Older& a, const Older& b) {
  return a.kind == b.kind && (a.kind != Older::Kind::kOther || a.fingerprint == b.fingerprint);
}

}  // namespace

Older look_at_older(const Path& backup_path, const std::uint8_t* image, std::size_t size) {
  return older_of(open_existing(backup_path, true), image, size);
}

Why back_up(const Path& backup_path, const Access& image_access, const std::uint8_t* image, std::size_t size,
            const Older* expected) {
  Existing existing = open_existing(backup_path, expected != nullptr);
  if (expected != nullptr && !same_older(older_of(existing, image, size), *expected)) return Why::kChanged;
  const Route route = choose_route(existing);
  File older = std::move(existing.file);  // written over only by kRefresh
  switch (route) {
    case Route::kCreate: {
      File backup = create_new_file(backup_path, image_access);
      if (backup == nullptr) return errno == EEXIST ? Why::kChanged : why_of(errno);
      if (const Why why = write_whole(std::move(backup), image, size); why != Why::kNone) {
        remove_file(backup_path);
        return why;
      }
      // Without the folder on the medium, a power cut could lose the name;
      // the copy is whole all the same, and stays.
      return sync_folder_of(backup_path) ? Why::kNone : why_of(errno);
    }
    case Route::kRefresh:
      // Read through to be looked at: written from its start.
      if (expected != nullptr && std::fseek(older.get(), 0, SEEK_SET) != 0) return why_of(errno);
      // Once written into, the older backup is no longer whole.
      if (const Why why = write_whole(std::move(older), image, size); why != Why::kNone) {
        remove_file(backup_path);
        return why;
      }
      return Why::kNone;
    case Route::kReplace: {
      older.reset();
      // The new copy is complete and on the medium before the name moves to
      // it, so the name never stands for a partial copy.
      const Path temporary = with_suffix(backup_path, ".tmp");
      remove_file(temporary);  // left behind by a run that was cut short
      File backup = create_new_file(temporary, backup_access(existing, image_access));
      if (backup == nullptr) return why_of(errno);
      Why why = write_whole(std::move(backup), image, size);
      if (why == Why::kNone && !replace_file(temporary, backup_path)) why = why_of(errno);
      if (why != Why::kNone) {
        remove_file(temporary);
        return why;
      }
      return sync_folder_of(backup_path) ? Why::kNone : why_of(errno);
    }
    case Route::kNone:
      break;
  }
  return Why::kInTheWay;
}

Why put_back(File image, const std::uint8_t* current, std::size_t length, const std::uint8_t* original) {
  std::FILE* stream = image.release();
  std::size_t first = 0;
  while (first < kSourceImageSize && current[first] == original[first]) ++first;
  std::size_t end = kSourceImageSize;
  // Block by block first: all but the header is the same, and a byte at a
  // time over it took longer than the rest of putting an image back.
  constexpr std::size_t kBlock = 4096;
  while (end - first >= kBlock && std::memcmp(current + end - kBlock, original + end - kBlock, kBlock) == 0) end -= kBlock;
  while (end > first && current[end - 1] == original[end - 1]) --end;
  Why why = Why::kNone;
  if (first < end && !(write_at(stream, static_cast<long>(first), original + first, end - first) &&
                       flush_to_medium(stream))) {
    why = why_of(errno);
  }
  if (why == Why::kNone && length > static_cast<std::size_t>(kSourceImageSize) &&
      !(resize_open_file(stream, kSourceImageSize) && flush_to_medium(stream))) {
    why = why_of(errno);
  }
  if (std::fclose(stream) != 0 && why == Why::kNone) why = why_of(errno);
  return why;
}
