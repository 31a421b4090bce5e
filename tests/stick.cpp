/*
 * Turns the rows of tests/folder-cases.tsv into file contents and into the state a folder must be
 * in after a command has run. One parsed table feeds everything: each row's text selects the bytes
 * to make, and the same rows, applied to a snapshot of the folder taken beforehand, give the
 * snapshot expected afterwards. Contents are computed afresh from a row's path and position in the
 * table, so writing the files and checking them agree without any stored data. A row that can't be
 * understood throws, so a mistake in the table stops a test instead of weakening it.
 */
#include "stick.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// An empty field between two tabs is kept, but one after the last tab is lost: "a\tb\t" gives two
// fields. The last column of a row therefore can't be left blank.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

// The image whose backup `path` names, in the case it has.
std::string image_of(const std::string& backup) { return backup.substr(0, backup.size() - 4); }

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 names pass through untouched.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Each image's original: its own, unlike every other's.
Bytes original_of(const std::string& image) {
  // The row's position makes the image unique, and the path must match in exact case. A backup's
  // row must therefore spell its image as the image's own row does, or the search ends in the
  // exception.
  const auto& table = stick_table();
  std::size_t index = 0;
  while (index < table.size() && table[index].path != image) ++index;
  if (index == table.size()) throw std::runtime_error("no image " + image + " in the table");
  Bytes original = source_image();
  // The row at index 5 differs from source_image() at 0x405 and 0x800F. Both offsets lie beyond
  // the header bytes that widening rewrites, so the difference survives in the widened image too.
  original[0x400 + index] ^= 0xA5;
  original[0x8000 + 3 * index] ^= 0x3C;
  return original;
}

Bytes made_as(const StickFile& row) {
  const std::string& made = row.made;
  if (made == "other size") return Bytes(1000, 0x4F);
  if (made == "apple double") {
    Bytes notes(4096, 0);
    const unsigned char magic[] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
    std::copy(std::begin(magic), std::end(magic), notes.begin());
    return notes;
  }
  if (made == "backup") return original_of(image_of(row.path));
  if (made == "last year") {
    Bytes older = original_of(image_of(row.path));
    // One flipped byte keeps the size right but makes the backup differ from the image's original.
    older[0x2000] ^= 0xFF;
    return older;
  }
  const Bytes original = original_of(row.path);
  if (made == "original") return original;
  Bytes widened = expected_widened(original);
  if (made == "widened") return widened;
  if (made.rfind("edited ", 0) == 0) {
    // The number follows the seven characters of "edited " and is an offset into the widened
    // image; at() throws for one of 179120 or more.
    widened.at(std::stoul(made.substr(7))) ^= 0x5A;
    return widened;
  }
  if (made.rfind("cut short ", 0) == 0) {
    // The header is the original's until widening's last write.
    const std::size_t appended = std::stoul(made.substr(10));
    Bytes cut = original;
    // Appends the first bytes of the new tracks to an unchanged original: "cut short 272" would
    // give 153280 bytes, one sector more. The number may be at most 26112, which is all that
    // widening appends.
    cut.insert(cut.end(), widened.begin() + 153008, widened.begin() + 153008 + static_cast<long>(appended));
    return cut;
  }
  throw std::runtime_error("the table makes " + row.path + " in no way the tests know: " + made);
}

// The backup of `image` among `files`: exactly its name with ".bak", or,
// where names have no case, that name in any case.
std::string backup_among(const Files& files, const std::string& image, bool names_have_case) {
  // The exact name wins even where case doesn't matter; only then does the first match in the
  // map's order count. An empty result means there is no backup.
  const std::string wanted = image + ".bak";
  if (files.count(wanted) != 0) return wanted;
  if (!names_have_case) {
    for (const auto& [path, bytes] : files) {
      if (lower_ascii(path) == lower_ascii(wanted)) return path;
    }
  }
  return std::string();
}

::testing::AssertionResult same_files(const Files& now, const Files& expected) {
  // Both directions are compared and every difference is gathered, so one failure lists lost,
  // changed and unexpected files together.
  std::ostringstream wrong;
  for (const auto& [path, bytes] : expected) {
    const auto found = now.find(path);
    if (found == now.end()) {
      wrong << path << " is gone\n";
    } else if (!SameBytes(found->second, bytes)) {
      wrong << path << " holds the wrong bytes: " << SameBytes(found->second, bytes).message() << "\n";
    }
  }
  for (const auto& [path, bytes] : now) {
    if (expected.count(path) == 0) wrong << path << " should not be there\n";
  }
  if (wrong.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong.str();
}

}  // namespace

const std::vector<StickFile>& stick_table() {
  // Parsed at the first call and kept until the program ends, so references to it stay valid. If
  // parsing throws, the next call tries again.
  static const std::vector<StickFile> table = [] {
    std::vector<StickFile> rows;
    std::ifstream in(native_path(std::string(IMGWIDEN_SOURCE_DIR) + "/tests/folder-cases.tsv"));
    if (!in) throw std::runtime_error("cannot read tests/folder-cases.tsv");
    std::string line;
    while (std::getline(in, line)) {
      // Lets a copy of the table with CR LF line ends parse the same; otherwise the CR would stick
      // to the last field and match no known outcome.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      const std::vector<std::string> fields = fields_of(line);
      if (fields.size() != 5) throw std::runtime_error("a row of folder-cases.tsv without five fields: " + line);
      // "=" in the fourth column repeats the third: the outcome is the same whether or not names
      // have case.
      rows.push_back({fields[0], fields[1], fields[2], fields[3] == "=" ? fields[2] : fields[3], fields[4]});
    }
    return rows;
  }();
  return table;
}

Files stick_files() {
  Files files;
  for (const StickFile& row : stick_table()) files[row.path] = made_as(row);
  return files;
}

void write_files(const std::string& folder, const Files& files) {
  for (const auto& [path, bytes] : files) {
    // Creates `folder` itself as well when it is missing, since write_file() makes no folders.
    fs::create_directories(native_path(folder + "/" + path).parent_path());
    write_file(folder + "/" + path, bytes);
  }
}

Files files_in(const std::string& folder) {
  Files files;
  for (const std::string& path : files_under(folder)) {
    std::string generic = path;
    // Keys must use "/" as the table does, or same_files() would report each nested file as both
    // gone and unexpected.
    std::replace(generic.begin(), generic.end(), '\\', '/');
    files[generic] = read_file(folder + "/" + generic);
  }
  return files;
}

bool names_have_case(const std::string& folder) {
  // Windows finds a name in any case, and Wine finds it so for a Windows
  // program, whatever the disk below.
  if (runs_windows_program()) return false;
  const std::string probe = folder + "/case-probe.x";
  write_file(probe, Bytes());
  const bool has_case = !file_exists(folder + "/CASE-PROBE.X");
  // The probe must go before files_in() looks at the folder, or it would count as an unexpected
  // file.
  fs::remove(native_path(probe));
  return has_case;
}

std::vector<StickFile> images_in_walk_order() {
  std::vector<StickFile> images;
  for (const StickFile& row : stick_table()) {
    if (row.is_image()) images.push_back(row);
  }
  // At the first folder where two paths part, a file comes before a
  // folder; otherwise their names' bytes decide.
  std::sort(images.begin(), images.end(), [](const StickFile& a, const StickFile& b) {
    // Compares one path component at a time from `at`. "z.d88" sorts before "a/b.d88", because a
    // file comes before a folder, while "a/b.d88" and "c/a.d88" are decided by "a" and "c".
    std::size_t at = 0;
    for (;;) {
      const std::size_t a_end = a.path.find('/', at);
      const std::size_t b_end = b.path.find('/', at);
      const std::string a_name = a.path.substr(at, a_end == std::string::npos ? std::string::npos : a_end - at);
      const std::string b_name = b.path.substr(at, b_end == std::string::npos ? std::string::npos : b_end - at);
      if (a_name != b_name) {
        const bool a_file = a_end == std::string::npos;
        const bool b_file = b_end == std::string::npos;
        if (a_file != b_file) return a_file;
        return a_name < b_name;
      }
      // Equal paths end here; std::sort needs false for them in both directions.
      if (a_end == std::string::npos || b_end == std::string::npos) return false;
      at = a_end + 1;
    }
  });
  return images;
}

std::string shown_path(const std::string& path) {
  std::string shown = path;
  if (runs_windows_program()) std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

std::string captured(const std::string& utf8) {
  if (!runs_windows_program()) return utf8;
  std::string text;
  if (env_or("IMGWIDEN_CODE_PAGE", "") == "932") {
    text = shift_jis(utf8);
  } else {
    for (std::size_t at = 0; at < utf8.size(); ++at) {
      const unsigned char c = static_cast<unsigned char>(utf8[at]);
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else if ((c & 0xC0) != 0x80) {
        text += '?';
      }
    }
  }
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

::testing::AssertionResult widened_as_the_table_says(const std::string& folder, const Files& before,
                                                     bool names_have_case, bool agreed) {
  Files expected = before;
  for (const StickFile& row : stick_table()) {
    // A file the medium couldn't name is not in `before`, and nothing is expected of it.
    if (!row.is_image() || before.count(row.path) == 0) continue;
    const std::string& fate = row.widened(names_have_case);
    if (fate != "widened" && !(fate == "asks" && agreed)) continue;
    const Bytes original = original_of(row.path);
    expected[row.path] = expected_widened(original);
    const std::string older = backup_among(before, row.path, names_have_case);
    // An older backup keeps its own name and case and now holds the original; a new one is named
    // after the image. The search uses `before`, so backups added for earlier rows don't affect
    // it.
    expected[older.empty() ? row.path + ".bak" : older] = original;
  }
  return same_files(files_in(folder), expected);
}

::testing::AssertionResult put_back_as_the_table_says(const std::string& folder, const Files& before) {
  Files expected = before;
  for (const StickFile& row : stick_table()) {
    if (row.put_back != "put back" || before.count(row.path) == 0) continue;
    // Found in any case, where the stick was copied to a disk whose names
    // have case.
    const std::string backup = backup_among(before, row.path, false);
    if (backup.empty()) throw std::runtime_error("the table puts back " + row.path + ", which has no backup");
    // Taken from `before`, so the result doesn't depend on the order of the rows.
    expected[row.path] = before.at(backup);
  }
  return same_files(files_in(folder), expected);
}

std::vector<int> totals_of(const std::string& output) {
  std::stringstream lines(output);
  std::string line;
  std::string last;
  while (std::getline(lines, line)) {
    // Each line with a digit replaces the one before, so the last one remains; with none, the
    // result is empty.
    if (line.find_first_of("0123456789") != std::string::npos) last = line;
  }
  std::vector<int> numbers;
  for (std::size_t at = 0; at < last.size();) {
    if (std::isdigit(static_cast<unsigned char>(last[at]))) {
      std::size_t end = at;
      while (end < last.size() && std::isdigit(static_cast<unsigned char>(last[end]))) ++end;
      // Each run of digits is a number of its own: "12 of 30" gives 12 and 30, but "1,234" would
      // give 1 and 234.
      numbers.push_back(std::stoi(last.substr(at, end - at)));
      at = end;
    } else {
      ++at;
    }
  }
  return numbers;
}
