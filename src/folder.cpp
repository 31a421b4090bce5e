#include "folder.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

#include "backup.h"
#include "folder_words.h"
#include "image.h"
#include "messages.h"
#include "steps.h"

namespace {

// What became of one image.
enum class Fate { kDone, kAlready, kLeft };

Path ascii(const char* text) { return with_suffix(Path(), text); }

// Each {key} of `text` filled in with its value.
std::string filled(const char* text, std::initializer_list<std::pair<const char*, std::string>> values) {
  std::string result = text;
  for (const auto& [key, value] : values) {
    const std::string slot = std::string("{") + key + "}";
    for (std::size_t at = result.find(slot); at != std::string::npos; at = result.find(slot, at + value.size())) {
      result.replace(at, slot.size(), value);
    }
  }
  return result;
}

// One of the tool's messages, as the tool words it, in the run's encoding: a
// line of its own even where the tool's bytes end without one.
std::string tool_says(const Message& message, const std::string& path = std::string()) {
  std::string line = with_path<std::string>(message.utf8, path);
  if (line.back() != '\n') line += '\n';
  return line;
}

// Whether two names are one where names have no case. The names the tool
// makes differ from the user's only in ASCII letters (".bak", ".d88"); any
// other character must match as it is.
bool same_but_case(const Path& a, const Path& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](auto c) { return c >= 'A' && c <= 'Z' ? static_cast<decltype(c)>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A name a person would take for an image: one that ends in ".d88" in any
// case, and is not hidden. A Mac leaves "._DISK.D88" beside DISK.D88 on a
// stick; it holds the Mac's notes on the file, not a disk.
bool image_name(const Path& name, bool hidden) {
  const Path suffix = ascii(".d88");
  return !hidden && name.size() > suffix.size() && name[0] != '.' &&
         same_but_case(name.substr(name.size() - suffix.size()), suffix);
}

// A folder's names, listed once, in which a backup's name is found as the
// medium spells it.
struct Listing {
  Path folder;
  bool tried = false;
  std::vector<Entry> entries;
};

struct Image {
  Path path;                 // as the file system takes it
  Path name;                 // in its folder
  std::string shown;         // its path in the folder given, or as given
  std::string shown_folder;  // what comes before its name in `shown`
  std::size_t listing;       // its folder's
  bool image = true;         // false: named as an argument, but no .d88 image
};

class FolderRun {
 public:
  FolderRun(Action action, const Words& words) : action_(action), words_(words) {}

  int run(const std::vector<Path>& args);

 private:
  void say(const std::string& text) { print_text(text); }
  std::string usage() const { return action_ == Action::kWiden ? words_.widen_usage : words_.put_back_usage; }

  void take(const Path& named);
  void add(Image image);
  void walk(const Path& folder, const Path& relative);
  std::size_t listing_of(const Path& folder);
  const Entry* backup_entry(const Image& image);
  Path backup_path(const Image& image) { return with_suffix(image.path, ".bak"); }
  Path spelled_backup_path(const Image& image);
  std::string backup_shown(const Image& image);
  std::string why_text(Why why) const;

  int widen_all(bool replace);
  Fate widen(std::size_t index);
  bool cut_short(const Image& image, const std::uint8_t* bytes, std::size_t length);
  int put_back_all();
  Fate put_back_one(const Image& image);

  Action action_;
  const Words& words_;
  std::vector<Image> images_;
  std::set<Path> taken_;  // their paths: an image named twice is done once
  std::size_t found_ = 0;  // images found, each time it is named
  std::vector<Listing> listings_;
  bool missing_ = false;  // a name given that is no image, or a folder that holds none

  // Widening: what stood at each image's backup name when it was looked at,
  // and whether a person let those with other bytes be replaced.
  std::vector<Older> seen_;
  std::vector<bool> looked_;
  std::vector<bool> listed_;
  bool nobody_asked_ = false;
};

int FolderRun::run(const std::vector<Path>& args) {
  bool replace = false;
  bool options = true;
  std::vector<Path> names;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const Path& arg = args[i];
    if (options && arg == ascii("--")) {
      options = false;
    } else if (options && ((arg.size() > 1 && arg[0] == '-') || arg == ascii("/?"))) {
      if (arg == ascii("--help") || arg == ascii("-h") || arg == ascii("/?")) {
        say(usage());
        return 0;
      }
      if (action_ == Action::kWiden && arg == ascii("--replace-older-backups")) {
        replace = true;
        continue;
      }
      say(filled(words_.no_such_option, {{"name", text_of(arg)}}) + usage());
      return 2;
    } else {
      names.push_back(arg);
    }
  }
  if (names.empty()) {
    say(usage());
    return 2;
  }
  for (const Path& name : names) take(name);
  return action_ == Action::kWiden ? widen_all(replace) : put_back_all();
}

// A folder given stands for its images and those of the folders within it;
// an image, for itself.
void FolderRun::take(const Path& named) {
  // cmd takes the backslash before a closing quote for a quote of the name:
  // "E:\my disks\" arrives as E:\my disks". A name that ends so is the
  // folder without the quote, where it is not found as it is.
  Path given = named;
  if (!given.empty() && given.back() == '"') {
    const Kind as_named = kind_named(given);
    if (as_named != Kind::kFolder && as_named != Kind::kFile) given.pop_back();
  }
  switch (kind_named(given)) {
    case Kind::kFolder: {
      const std::size_t before = found_;
      walk(given, Path());
      if (found_ == before) {
        say(filled(words_.no_image, {{"name", text_of(given)}}));
        missing_ = true;
      }
      return;
    }
    case Kind::kFile: {
      const Path name = name_of(given);
      const std::string shown = text_of(given);
      add({given, name, shown, shown.substr(0, shown.size() - text_of(name).size()), listing_of(folder_of(given)),
           image_name(name, false)});
      return;
    }
    case Kind::kNothing:
    case Kind::kLink:
    case Kind::kOther:
    case Kind::kUnknown:
      break;
  }
  say(filled(words_.not_found, {{"name", text_of(given)}}));
  missing_ = true;
}

// A folder's own images first, then those of each folder within it, each
// in the order of its names. A link is not followed, nor is a hidden
// folder (a recycle bin, a Mac's notes), which holds no disk of the user's.
// What could not be read is named, never passed over: an image in it may
// be left as it is.
void FolderRun::walk(const Path& folder, const Path& relative) {
  const std::size_t index = listings_.size();
  listings_.push_back({folder, true, {}});
  const std::string shown_folder = relative.empty() ? std::string() : text_of(joined(relative, Path()));
  if (!list_folder(folder, listings_[index].entries)) {
    say(filled(words_.unreadable, {{"name", relative.empty() ? text_of(folder) : text_of(relative)}}));
    missing_ = true;
  }
  std::vector<Entry> entries = listings_[index].entries;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const Entry& entry : entries) {
    if (entry.kind == Kind::kUnknown && !entry.hidden && !image_name(entry.name, entry.hidden)) {
      say(filled(words_.unreadable, {{"name", shown_folder + text_of(entry.name)}}));
      missing_ = true;
    }
    // One that may be an image is tried as one: opening it tells.
    if ((entry.kind == Kind::kFile || entry.kind == Kind::kUnknown) && image_name(entry.name, entry.hidden)) {
      add({joined(folder, entry.name), entry.name, shown_folder + text_of(entry.name), shown_folder, index});
    }
  }
  for (const Entry& entry : entries) {
    if (entry.kind == Kind::kFolder && !entry.hidden) walk(joined(folder, entry.name), joined(relative, entry.name));
  }
}

void FolderRun::add(Image image) {
  ++found_;
  if (taken_.insert(normalized(image.path)).second) images_.push_back(std::move(image));
}

std::size_t FolderRun::listing_of(const Path& folder) {
  for (std::size_t i = 0; i < listings_.size(); ++i) {
    if (listings_[i].folder == folder) return i;
  }
  listings_.push_back({folder, false, {}});
  return listings_.size() - 1;
}

// The image's backup, <image>.bak, as its folder spells it: exactly, or
// else in another case. A FAT or exFAT stick finds DISK03.D88.BAK under
// either name; a stick copied to a disk whose names have case keeps its
// spelling.
const Entry* FolderRun::backup_entry(const Image& image) {
  Listing& listing = listings_[image.listing];
  if (!listing.tried) {
    listing.tried = true;
    list_folder(listing.folder, listing.entries);
  }
  const Path wanted = with_suffix(image.name, ".bak");
  const Entry* other_case = nullptr;
  for (const Entry& entry : listing.entries) {
    if (entry.name == wanted) return &entry;
    if (other_case == nullptr && same_but_case(entry.name, wanted)) other_case = &entry;
  }
  return other_case;
}

// Where something stands at an image's backup name, that name as its folder
// spells it: on a medium whose names have no case, the same file, reached by
// the one spelling that every later read uses too (exFAT through FUSE keeps
// what it read through one spelling apart from what was written through
// another until it is mounted again).
Path FolderRun::spelled_backup_path(const Image& image) {
  const Entry* entry = backup_entry(image);
  return entry != nullptr ? joined(folder_of(image.path), entry->name) : backup_path(image);
}

std::string FolderRun::backup_shown(const Image& image) {
  const Entry* entry = backup_entry(image);
  return image.shown_folder + text_of(entry != nullptr ? entry->name : with_suffix(image.name, ".bak"));
}

std::string FolderRun::why_text(Why why) const {
  switch (why) {
    case Why::kFull:
      return words_.why_full;
    case Why::kDenied:
      return words_.why_denied;
    case Why::kReadOnly:
      return words_.why_read_only;
    case Why::kInTheWay:
      return words_.why_in_the_way;
    case Why::kChanged:
      return words_.why_changed;
    case Why::kNone:
    case Why::kFailed:
      break;
  }
  return words_.why_failed;
}

// Looks at every backup's name before anything is changed, names the older
// backups that a new one would replace and that hold other bytes, and asks
// once whether to replace them all.
int FolderRun::widen_all(bool replace) {
  static std::uint8_t bytes[kSourceImageSize];
  seen_.assign(images_.size(), Older());
  looked_.assign(images_.size(), false);
  listed_.assign(images_.size(), false);
  std::vector<std::size_t> listed;
  for (std::size_t i = 0; i < images_.size(); ++i) {
    if (!images_[i].image) continue;
    const File file(open_file(images_[i].path, "rb"));
    if (file == nullptr) continue;
    // Nothing at the backup's name is the usual case, and has nothing to
    // compare the image with: it is then read once, as it is widened.
    if (measure_open_file(file.get()) != kSourceImageSize ||
        open_existing(backup_path(images_[i])).kind == Kind::kNothing) {
      continue;
    }
    const Read read = read_image(file.get(), bytes, sizeof bytes);
    if (read.length != kSourceImageSize || !read.whole) continue;
    seen_[i] = look_at_older(spelled_backup_path(images_[i]), bytes, sizeof bytes);
    looked_[i] = true;
    if (seen_[i].kind == Older::Kind::kOther) {
      listed_[i] = true;
      listed.push_back(i);
    }
  }
  if (!listed.empty()) {
    std::string older = words_.older_backups;
    for (const std::size_t i : listed) older += filled(words_.older_backup, {{"backup", backup_shown(images_[i])}});
    switch (replace ? Answer::kYes : ask(older, words_.question)) {
      case Answer::kYes:
        if (replace) say(older);
        break;
      case Answer::kNo:
        say(words_.stopped);
        return 2;
      case Answer::kNobody:
        say(older);
        nobody_asked_ = true;
        break;
    }
    say("\n");
  }

  int counts[3] = {};
  for (std::size_t i = 0; i < images_.size(); ++i) {
    say(images_[i].shown + "\n");
    ++counts[static_cast<int>(widen(i))];
    say("\n");
    // A log shows each image as it is done, and keeps what was done should
    // the run be stopped.
    std::fflush(stdout);
  }
  const int left = counts[static_cast<int>(Fate::kLeft)];
  say(filled(words_.widen_totals, {{"widened", std::to_string(counts[static_cast<int>(Fate::kDone)])},
                                   {"already", std::to_string(counts[static_cast<int>(Fate::kAlready)])},
                                   {"left", std::to_string(left)}}));
  if (nobody_asked_) say(words_.how_to_go_on);
  return left != 0 || missing_ ? 1 : 0;
}

// One image, as the tool widens it, but never without its whole backup on
// the medium first, and never over an older backup nobody let it replace.
Fate FolderRun::widen(std::size_t index) {
  const Image& image = images_[index];
  if (!image.image) {
    say(words_.not_an_image);
    return Fate::kLeft;
  }
  static std::uint8_t bytes[kExtendedImageSize];
  File file = open_image(image.path);
  const Read read = file == nullptr ? Read() : read_image(file.get(), bytes, sizeof bytes);
  if (file == nullptr || (read.length >= 0 && read.length <= kExtendedImageSize && !read.whole)) {
    say(filled(words_.image_unopened, {{"why", why_text(why_of(errno))}}));
    return Fate::kLeft;
  }
  if (read.length != kSourceImageSize) {
    file.reset();
    if (read.length > kSourceImageSize && read.length <= kExtendedImageSize &&
        cut_short(image, bytes, static_cast<std::size_t>(read.length))) {
      say(filled(words_.cut_short, {{"backup", backup_shown(image)}}));
      return Fate::kLeft;
    }
    if (read.length == kExtendedImageSize) {
      say(words_.already_widened);
      return Fate::kAlready;
    }
    say(words_.wrong_size);
    return Fate::kLeft;
  }
  if (listed_[index] && nobody_asked_) {
    say(filled(words_.left_for_older, {{"backup", backup_shown(image)}}));
    return Fate::kLeft;
  }
  // What stood at the backup's name must still stand there: where it could
  // not be looked at before, there must be nothing.
  const Older expected = looked_[index] ? seen_[index] : Older();
  const Path backup = looked_[index] ? spelled_backup_path(image) : backup_path(image);
  const Why why = back_up(backup, access_of(file.get()), bytes, kSourceImageSize, &expected);
  if (why != Why::kNone) {
    say(filled(words_.backup_not_made, {{"backup", backup_shown(image)}, {"why", why_text(why)}}));
    return Fate::kLeft;
  }
  say(tool_says(kBackedUp));
  if (!widen_in_place(std::move(file), image.path, bytes)) {
    say(tool_says(kWriteFailed, image.shown));
    return Fate::kLeft;
  }
  say(tool_says(kDone));
  return Fate::kDone;
}

// Whether an image longer than an original is its backup's widening cut
// short, which only its backup can tell.
bool FolderRun::cut_short(const Image& image, const std::uint8_t* bytes, std::size_t length) {
  const Entry* entry = backup_entry(image);
  if (entry == nullptr) return false;
  static std::uint8_t original[kSourceImageSize];
  const File backup(open_file(joined(folder_of(image.path), entry->name), "rb"));
  if (backup == nullptr) return false;
  const Read read = read_image(backup.get(), original, sizeof original);
  return read.whole && history_of(bytes, length, original, static_cast<std::size_t>(read.length)) == History::kCutShort;
}

int FolderRun::put_back_all() {
  int counts[3] = {};
  for (const Image& image : images_) {
    say(image.shown + "\n");
    ++counts[static_cast<int>(put_back_one(image))];
    say("\n");
    std::fflush(stdout);
  }
  const int left = counts[static_cast<int>(Fate::kLeft)];
  say(filled(words_.put_back_totals, {{"put_back", std::to_string(counts[static_cast<int>(Fate::kDone)])},
                                      {"same", std::to_string(counts[static_cast<int>(Fate::kAlready)])},
                                      {"left", std::to_string(left)}}));
  return left != 0 || missing_ ? 1 : 0;
}

// One image put back from its backup where it holds nothing the backup does
// not: exactly the backup widened, or a widening of it cut short. Decided
// from the bytes read through the stream that then writes them.
Fate FolderRun::put_back_one(const Image& image) {
  if (!image.image) {
    say(words_.not_an_image);
    return Fate::kLeft;
  }
  const Entry* entry = backup_entry(image);
  if (entry == nullptr || (entry->kind != Kind::kFile && entry->kind != Kind::kLink)) {
    say(words_.no_backup);
    return Fate::kLeft;
  }
  const std::string shown_backup = image.shown_folder + text_of(entry->name);
  static std::uint8_t original[kSourceImageSize];
  const File backup(open_file(joined(folder_of(image.path), entry->name), "rb"));
  const Read backup_read = backup == nullptr ? Read() : read_image(backup.get(), original, sizeof original);
  if (backup_read.length >= 0 && backup_read.length != kSourceImageSize) {
    say(filled(words_.backup_size, {{"backup", shown_backup}}));
    return Fate::kLeft;
  }
  if (!backup_read.whole) {
    say(filled(words_.backup_unreadable, {{"backup", shown_backup}}));
    return Fate::kLeft;
  }
  static std::uint8_t bytes[kExtendedImageSize];
  File file = open_image(image.path);
  const Read read = file == nullptr ? Read() : read_image(file.get(), bytes, sizeof bytes);
  if (file == nullptr || (read.length <= kExtendedImageSize && !read.whole)) {
    say(filled(words_.image_unopened, {{"why", why_text(why_of(errno))}}));
    return Fate::kLeft;
  }
  const History history = read.whole ? history_of(bytes, static_cast<std::size_t>(read.length), original, sizeof original)
                                      : History::kNotWidened;
  switch (history) {
    case History::kSame:
      say(filled(words_.same_as_backup, {{"backup", shown_backup}}));
      return Fate::kAlready;
    case History::kWidened:
    case History::kCutShort: {
      const Why why = put_back(std::move(file), bytes, static_cast<std::size_t>(read.length), original);
      if (why != Why::kNone) {
        say(filled(words_.not_written, {{"why", why_text(why)}}));
        return Fate::kLeft;
      }
      say(filled(words_.put_back, {{"backup", shown_backup}}));
      return Fate::kDone;
    }
    case History::kEdited:
      say(filled(words_.edited, {{"backup", shown_backup}}));
      return Fate::kLeft;
    case History::kNotWidened:
    case History::kBackupSize:
      break;
  }
  say(filled(words_.not_widened, {{"backup", shown_backup}}));
  return Fate::kLeft;
}

}  // namespace

int run_folder(Action action, const std::vector<Path>& args) {
  const Words& words = speaks_japanese() ? kJapanese : kEnglish;
  const int status = FolderRun(action, words).run(args);
  hold_own_window(words.press_a_key);
  return status;
}
