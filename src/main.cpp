// imgwiden: widens a 35-cylinder D88 image of the 66 word processor to 41
// cylinders in place, after copying it to <image>.bak.
#include "image.h"
#include "messages.h"
#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kFailed = 1;  // the only status that is not 0: the image could not be changed

// How a backup is made, by what stands at its name.
enum class Route {
  kCreate,   // nothing there: a new file
  kRefresh,  // the user's own older backup: written over in place
  kReplace,  // a new file renamed over the name, written through nothing
  kNone,     // kept as it is, and no backup
};

// The steps of the run, defined below it in this order.
File open_image(const Path& path);
bool back_up(const Path& backup_path, const Access& image_access, const std::uint8_t* image, std::size_t size);
Route choose_route(const Existing& existing);
Access backup_access(const Existing& existing, const Access& image);
bool write_whole(File file, const std::uint8_t* bytes, std::size_t size);
void restore_image(std::FILE* image, const std::uint8_t* header);

}  // namespace

int run(const std::vector<Path>& args) {
  if (args.size() < 2) {
    print_message(kTitle);
    print_message(kUsage);
    return 0;
  }
  const Path& path = args[1];

  File image = open_image(path);
  if (image == nullptr) {
    print_message(kOpenFailed, path);
    return 0;
  }
  // A file that cannot be measured (a pipe has no end to seek to) has no
  // length of 153008 bytes either. Nothing has been written, so the close
  // has nothing to report.
  if (measure_open_file(image.get()) != kSourceImageSize) {
    image.reset();
    print_message(kWrongSize);
    return 0;
  }
  // A medium that cannot read is no place to write to: an image that fails
  // to read is reported as one that cannot be opened.
  static std::uint8_t original[kSourceImageSize];
  if (std::fseek(image.get(), 0, SEEK_SET) != 0 ||
      std::fread(original, 1, sizeof original, image.get()) != sizeof original) {
    image.reset();
    print_message(kOpenFailed, path);
    return 0;
  }

  if (has_backup_place() && back_up(with_suffix(path, ".bak"), access_of(image.get()), original, sizeof original)) {
    print_message(kBackedUp);
  }

  // The new tracks reach the medium before the header that points at them,
  // and "done" is claimed only once the header has too.
  std::FILE* stream = image.release();
  const bool changed = append_tracks(stream) && flush_to_medium(stream) && write_widened_header(stream, original) &&
                       flush_to_medium(stream);
  if (!changed) restore_image(stream, original);
  const bool closed = std::fclose(stream) == 0;
  if (changed && !closed) {
    // The one failure after which the stream is gone: put the image back
    // through a new one.
    if (File again = open_image(path)) restore_image(again.get(), original);
  }
  if (!changed || !closed) {
    print_message(kWriteFailed, path);
    return kFailed;
  }
  print_message(kDone);
  return 0;
}

namespace {

// Opens the image unbuffered: every write reaches the system as the tool
// makes it, so the order on the medium is the tool's own, the header goes
// in one write, and a failed write leaves nothing in a buffer for a later
// call to flush.
File open_image(const Path& path) {
  File image(open_file(path, "r+b"));
  if (image != nullptr && std::setvbuf(image.get(), nullptr, _IONBF, 0) != 0) image.reset();
  return image;
}

// Copies the image to <image>.bak and forces it onto the medium, by the
// route that what stands at that name allows. Returns true only for a whole
// backup on the medium; otherwise no partial copy is left under the name.
bool back_up(const Path& backup_path, const Access& image_access, const std::uint8_t* image, std::size_t size) {
  Existing existing = open_existing(backup_path);
  const Route route = choose_route(existing);
  File older = std::move(existing.file);  // written over only by kRefresh
  switch (route) {
    case Route::kCreate: {
      File backup = create_new_file(backup_path, image_access);
      if (backup == nullptr) return false;
      if (!write_whole(std::move(backup), image, size)) {
        remove_file(backup_path);
        return false;
      }
      // Without the folder on the medium, a power cut could lose the name;
      // the copy is whole all the same, and stays.
      return sync_folder_of(backup_path);
    }
    case Route::kRefresh:
      // Once written into, the older backup is no longer whole.
      if (!write_whole(std::move(older), image, size)) {
        remove_file(backup_path);
        return false;
      }
      return true;
    case Route::kReplace: {
      older.reset();
      // The new copy is complete and on the medium before the name moves to
      // it, so the name never stands for a partial copy.
      const Path temporary = with_suffix(backup_path, ".tmp");
      remove_file(temporary);  // left behind by a run that was cut short
      File backup = create_new_file(temporary, backup_access(existing, image_access));
      if (backup == nullptr) return false;
      if (!write_whole(std::move(backup), image, size) || !replace_file(temporary, backup_path)) {
        remove_file(temporary);
        return false;
      }
      return sync_folder_of(backup_path);
    }
    case Route::kNone:
      break;
  }
  return false;
}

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
    case Kind::kOther:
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
// no longer than the bytes is not cut: some file systems (FAT32 through
// FUSE) cannot cut a file at all.
bool write_whole(File file, const std::uint8_t* bytes, std::size_t size) {
  std::FILE* stream = file.release();
  bool whole = std::fwrite(bytes, 1, size, stream) == size && std::fflush(stream) == 0;
  if (whole) {
    const long long length = measure_open_file(stream);
    whole = length == static_cast<long long>(size) ||
            (length > static_cast<long long>(size) && resize_open_file(stream, static_cast<long>(size)));
  }
  whole = whole && flush_to_medium(stream);
  if (std::fclose(stream) != 0) whole = false;
  return whole;
}

// Puts a failed change back through the image's own stream: the header as it
// was, then the length. In that order every state a crash leaves behind is
// either widened, or longer than the original with the original header,
// which the next run refuses; cut to length first, a crash could leave the
// original length under a widened header, which the next run would take for
// an untouched image. A failure here leaves nothing more to try; the caller
// reports the failure all the same.
void restore_image(std::FILE* image, const std::uint8_t* header) {
  std::clearerr(image);
  if (!write_at(image, kChangedHeaderOffset, header + kChangedHeaderOffset, kChangedHeaderSize) ||
      !flush_to_medium(image)) {
    return;
  }
  if (resize_open_file(image, kSourceImageSize)) flush_to_medium(image);
}

}  // namespace
