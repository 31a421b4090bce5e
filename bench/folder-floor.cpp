// The floor the folder commands are measured against, and the images they
// are measured on. Built by bench/folder; not part of the tool.
//
//   folder-floor images SAMPLE WIDENED COUNT ORIGINALS EXPECTED
//     Writes COUNT distinct images, disk0001.d88 on, into ORIGINALS, and
//     what widening each gives into EXPECTED: SAMPLE and WIDENED (the tool's
//     widening of SAMPLE) with the same bytes put into both, a disk name of
//     its own and sector data of its own. Widening never reads or changes
//     those bytes, and leaves every byte outside its header region and the
//     new tracks as it was, so each pair differs from the sample's only there.
//   folder-floor widen WIDENED FOLDER
//   folder-floor put-back SAMPLE FOLDER
//     The same bytes the tool moves for each .d88 image of FOLDER and of the
//     folders within it, with the same syncs, in one process and nothing
//     else: no checks, no messages. Widening: the image copied to
//     <image>.bak, the copy and its folder synced; the new tracks appended,
//     synced; the header region written in one write, synced. Putting back:
//     the header region written back, synced; the image cut to its original
//     length, synced. The bytes come from WIDENED or SAMPLE, which hold the
//     header region every image here has (the generator never changes it).
//   folder-floor put-back-reading SAMPLE FOLDER
//     Putting back as above, after reading each backup and each image whole,
//     as anything must that puts an image back only where it holds nothing
//     its backup does not; the bytes read are not looked at.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The D88 layout the tool widens, as far as the floor moves bytes.
constexpr std::size_t kOriginalSize = 153008;   // 35 cylinders
constexpr std::size_t kWidenedSize = 179120;    // 41 cylinders
constexpr std::size_t kHeaderSize = 0x2B0;      // name, size, track table
constexpr std::size_t kChangedOffset = 0x1C;    // the disk size, then the track table
constexpr std::size_t kChangedEnd = 0x20 + 41 * 2 * 4;  // up to the last new cylinder's entries
constexpr std::size_t kTrackSize = 16 * (16 + 256);
constexpr std::size_t kDiskNameSize = 17;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "folder-floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// Reads up to `size` bytes from the file's position; how many it got.
std::size_t read_all(int fd, std::uint8_t* bytes, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    const ssize_t got = read(fd, bytes + at, size - at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    at += static_cast<std::size_t>(got);
  }
  return at;
}

// A file that must be `size` bytes, whole.
std::vector<std::uint8_t> read_whole(const std::string& path, std::size_t size) {
  std::vector<std::uint8_t> bytes(size + 1);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path);
  const std::size_t got = read_all(fd, bytes.data(), bytes.size());
  close(fd);
  if (got != size) {
    errno = EINVAL;
    fail(path + " is not " + std::to_string(size) + " bytes");
  }
  bytes.resize(size);
  return bytes;
}

void write_whole(int fd, const std::uint8_t* bytes, std::size_t size, off_t at, const std::string& what) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t put = pwrite(fd, bytes + done, size - done, at + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) fail(what);
    done += static_cast<std::size_t>(put);
  }
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail(path);
  write_whole(fd, bytes.data(), bytes.size(), 0, path);
  if (close(fd) != 0) fail(path);
}

// The .d88 images of a folder and of the folders within it, in the order
// each folder lists them: the floor has no order to keep.
void images_of(const std::string& path, std::vector<std::string>& found) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd < 0 ? nullptr : fdopendir(fd);
  if (listing == nullptr) fail(path);
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    const std::string inside = path + "/" + name;
    struct stat status;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".d88") == 0) {
      found.push_back(inside);
    } else if (name != "." && name != ".." &&
               (entry->d_type == DT_DIR ||
                (entry->d_type == DT_UNKNOWN && fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISDIR(status.st_mode)))) {
      images_of(inside, found);
    }
    errno = 0;
  }
  if (errno != 0) fail(path);
  closedir(listing);
}

int images(const std::string& sample_path, const std::string& widened_path, long count, const std::string& originals,
           const std::string& expected) {
  const std::vector<std::uint8_t> sample = read_whole(sample_path, kOriginalSize);
  const std::vector<std::uint8_t> widened = read_whole(widened_path, kWidenedSize);
  std::vector<std::uint8_t> original = sample;
  std::vector<std::uint8_t> result = widened;
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (long i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "disk%04ld.d88", i);
    // The name field ends in a zero byte: 16 characters at most.
    char disk_name[32] = {};
    std::snprintf(disk_name, sizeof disk_name, "DISK%04ld", i);
    disk_name[kDiskNameSize - 1] = 0;
    std::memcpy(original.data(), disk_name, kDiskNameSize);
    // Each sector's 256 data bytes, after its 16-byte sector header.
    for (std::size_t track = kHeaderSize; track < kOriginalSize; track += kTrackSize) {
      for (std::size_t sector = track; sector < track + kTrackSize; sector += 16 + 256) {
        for (std::size_t at = sector + 16; at < sector + 16 + 256; ++at) {
          state ^= state << 13;
          state ^= state >> 7;
          state ^= state << 17;
          original[at] = static_cast<std::uint8_t>(state >> 24);
        }
      }
    }
    std::memcpy(result.data(), original.data(), kChangedOffset);
    std::memcpy(result.data() + kChangedEnd, original.data() + kChangedEnd, kOriginalSize - kChangedEnd);
    write_file(originals + "/" + name, original);
    write_file(expected + "/" + name, result);
  }
  return 0;
}

int widen(const std::string& widened_path, const std::string& path) {
  const std::vector<std::uint8_t> widened = read_whole(widened_path, kWidenedSize);
  std::vector<std::string> names;
  images_of(path, names);
  static std::uint8_t bytes[kOriginalSize];
  std::string folder;
  int at = -1;
  for (const std::string& name : names) {
    const int image = open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (image < 0) fail(name);
    const std::string backup_name = name + ".bak";
    const int backup = open(backup_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (backup < 0) fail(backup_name);
    // One read and one write of the whole image: on tmpfs a little faster
    // than cp's copy_file_range (1000 copies in 95 ms against 98), and
    // through FUSE the only way there is.
    if (read_all(image, bytes, sizeof bytes) != sizeof bytes) fail(name);
    write_whole(backup, bytes, sizeof bytes, 0, backup_name);
    if (fsync(backup) != 0 || close(backup) != 0) fail(backup_name);
    // The folder held open while its images are widened, as few calls as
    // its syncs can take.
    const std::string in = name.substr(0, name.rfind('/'));
    if (in != folder) {
      if (at >= 0 && close(at) != 0) fail(folder);
      folder = in;
      at = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (at < 0) fail(folder);
    }
    if (fsync(at) != 0) fail(folder);
    write_whole(image, widened.data() + kOriginalSize, kWidenedSize - kOriginalSize, kOriginalSize, name);
    if (fsync(image) != 0) fail(name);
    write_whole(image, widened.data() + kChangedOffset, kChangedEnd - kChangedOffset, kChangedOffset, name);
    if (fsync(image) != 0 || close(image) != 0) fail(name);
  }
  if (at >= 0 && close(at) != 0) fail(folder);
  return 0;
}

int put_back(const std::string& sample_path, const std::string& path, bool reading) {
  const std::vector<std::uint8_t> original = read_whole(sample_path, kOriginalSize);
  std::vector<std::string> names;
  images_of(path, names);
  static std::uint8_t bytes[kWidenedSize];
  for (const std::string& name : names) {
    if (reading) {
      const int backup = open((name + ".bak").c_str(), O_RDONLY | O_CLOEXEC);
      if (backup < 0 || read_all(backup, bytes, sizeof bytes) != kOriginalSize || close(backup) != 0) {
        fail(name + ".bak");
      }
    }
    const int image = open(name.c_str(), (reading ? O_RDWR : O_WRONLY) | O_CLOEXEC);
    if (image < 0) fail(name);
    if (reading && read_all(image, bytes, sizeof bytes) != kWidenedSize) fail(name);
    write_whole(image, original.data() + kChangedOffset, kChangedEnd - kChangedOffset, kChangedOffset, name);
    if (fsync(image) != 0) fail(name);
    if (ftruncate(image, kOriginalSize) != 0 || fsync(image) != 0 || close(image) != 0) fail(name);
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "images" && argc == 7) return images(argv[2], argv[3], std::strtol(argv[4], nullptr, 10), argv[5], argv[6]);
  if (mode == "widen" && argc == 4) return widen(argv[2], argv[3]);
  if (mode == "put-back" && argc == 4) return put_back(argv[2], argv[3], false);
  if (mode == "put-back-reading" && argc == 4) return put_back(argv[2], argv[3], true);
  std::fputs("usage: folder-floor images SAMPLE WIDENED COUNT ORIGINALS EXPECTED\n"
             "       folder-floor widen WIDENED FOLDER\n"
             "       folder-floor put-back SAMPLE FOLDER\n"
             "       folder-floor put-back-reading SAMPLE FOLDER\n",
             stderr);
  return 2;
}
