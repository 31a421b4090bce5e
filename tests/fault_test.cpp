// The tool under strace, with every file call it makes once the image is open
// made to fail in turn, or the process killed at it: whatever happens, the
// user's image is never lost, and nothing is claimed that is not on the medium.
// Then the folder commands so, on a small stick where each takes every route:
// each image is left its original, widened or on the way between, widened
// only beside its whole backup, and a next run finishes the job.
//
// The calls are taken from a trace of a clean run, so the sweep follows the
// tool (and the C library's buffering) as they change. Calls on standard
// output are left out: they carry the report, not the user's data.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

const std::set<std::string> kFileCalls = {
    "open", "openat", "creat", "close", "fstat", "newfstatat", "statx", "fcntl", "fchmod", "fchown",
    "read", "pread64", "readv", "write", "pwrite64", "writev", "lseek",
    "fsync", "fdatasync", "ftruncate", "unlink", "unlinkat", "rename", "renameat", "renameat2"};
const std::set<std::string> kSyncCalls = {"fsync", "fdatasync"};
const std::set<std::string> kWriteCalls = {"write", "pwrite64", "writev", "fsync", "fdatasync"};

// A path as `strace -y` prints it between "<" and ">", as the bytes it
// names: strace escapes a byte that is not printable ASCII (the temporary
// folder's path may be Japanese), and "<", ">", "\"" and "\\", as C does.
std::string unescaped(const std::string& printed) {
  std::string bytes;
  for (std::size_t i = 0; i < printed.size(); ++i) {
    if (printed[i] != '\\' || i + 1 == printed.size()) {
      bytes += printed[i];
      continue;
    }
    const char c = printed[++i];
    if (c >= '0' && c <= '7') {
      int value = 0;
      for (int digits = 0; digits < 3 && i < printed.size() && printed[i] >= '0' && printed[i] <= '7'; ++digits, ++i) {
        value = value * 8 + (printed[i] - '0');
      }
      --i;
      bytes += static_cast<char>(value);
    } else {
      switch (c) {
        case 't': bytes += '\t'; break;
        case 'n': bytes += '\n'; break;
        case 'v': bytes += '\v'; break;
        case 'f': bytes += '\f'; break;
        case 'r': bytes += '\r'; break;
        default: bytes += c;  // \\ and \"
      }
    }
  }
  return bytes;
}

// One line of `strace -f -y`: "1234  write(3</d/disk.d88>, "..."..., 4) = 4".
struct TracedCall {
  std::string name;    // write
  std::string call;    // write(3</d/disk.d88>, "..."..., 4): the same in every run up to this point
  std::string result;  // 4; -1 EIO (Input/output error) (INJECTED); ? when killed in it
  int occurrence = 0;  // 1 for the process's first call of this name, as strace's when= counts

  // The first argument: a descriptor with its file's path, or the dirfd of an
  // openat, whose path ends at the first ">" (it may hold "," or ")").
  std::string subject() const {
    const auto open = call.find('(');
    const auto end = call.find_first_of(",)<", open);
    if (end != std::string::npos && call[end] == '<') {
      const auto closed = call.find('>', end);
      return call.substr(open + 1, end - open) + unescaped(call.substr(end + 1, closed - end - 1)) + ">";
    }
    return call.substr(open + 1, end - open - 1);
  }
  bool on_standard_output() const { return subject().rfind("1<", 0) == 0 || subject().rfind("2<", 0) == 0; }
  bool on(const std::string& path) const { return subject().find("<" + path + ">") != std::string::npos; }
  bool is_sync() const { return kSyncCalls.count(name) != 0; }
  // The open of a folder to sync it: the tool opens nothing else as a folder.
  bool opens_folder() const { return name == "openat" && call.find("O_DIRECTORY") != std::string::npos; }
  // Output arguments print differently when a call fails or never returns;
  // which call of its kind it was, and on what, do not.
  bool same_call_as(const TracedCall& other) const {
    return name == other.name && occurrence == other.occurrence && subject() == other.subject();
  }
  std::string when() const { return "when=" + std::to_string(occurrence); }
};

struct Trace {
  std::vector<TracedCall> calls;
  bool killed = false;
};

Trace read_trace(const std::string& path) {
  std::ifstream in(path);
  Trace trace;
  std::map<std::string, int> seen;
  std::string line;
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of("0123456789 ");
    if (start == std::string::npos) continue;
    const std::string rest = line.substr(start);
    if (rest.rfind("+++ killed by SIGKILL", 0) == 0) trace.killed = true;
    const auto open = rest.find('(');
    const auto equals = rest.rfind(" = ");
    if (open == std::string::npos || equals == std::string::npos || rest[0] == '+' || rest[0] == '-') continue;
    TracedCall call{rest.substr(0, open), rest.substr(0, equals), rest.substr(equals + 3)};
    call.occurrence = ++seen[call.name];
    trace.calls.push_back(call);
  }
  return trace;
}

bool strace_works() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// What stands at <image>.bak before the run, and so the route the backup
// takes: a new file; the older backup refreshed in place; a new file renamed
// over a symbolic link, or over a second name of another file, whose
// permissions it takes; none, beside a folder of that name.
enum class BackupSlot { kFree, kOlderBackup, kSymbolicLink, kHardLink, kFolder };

struct Folder {
  const char* name;
  BackupSlot slot;
  const char* image = "disk.d88";  // from the test's folder
  std::size_t older = 4096;        // the length of what stands at the backup's name or its other name
};

void PrintTo(const Folder& folder, std::ostream* out) { *out << folder.name; }

// Checks that `target` was hit by the fault, and only that call.
template <typename Run>
void expect_injected_into(const Run& faulty, const TracedCall& target) {
  int injected = 0;
  for (const TracedCall& call : faulty.trace.calls) {
    if (call.result.find("(INJECTED)") == std::string::npos) continue;
    ++injected;
    EXPECT_TRUE(call.same_call_as(target)) << "the fault hit another call: " << call.call;
  }
  ASSERT_EQ(injected, 1) << "the fault was not injected once";
}

class FaultSweep : public ::testing::TestWithParam<Folder> {
 protected:
  void SetUp() override {
    if (runs_windows_program()) {
      GTEST_SKIP() << "strace traces the POSIX build of the tool: a failing call or a power cut in the Windows "
                      "program shows only on Windows";
    }
    IMGWIDEN_SKIP_WITHOUT(strace_works(), "the fault sweeps need strace");
    clean_ = run({});
    ASSERT_EQ(clean_.outcome.output, message(backup_possible() ? kBackedUpText + kDoneText : kDoneText))
        << "the clean run must succeed";
    bool after_open = false;
    for (const TracedCall& call : clean_.trace.calls) {
      if (after_open && kFileCalls.count(call.name) != 0 && !call.on_standard_output()) sweep_.push_back(call);
      if (call.name == "openat" && call.call.find("\"" + image_argument() + "\", O_RDWR") != std::string::npos) {
        after_open = true;
      }
    }
    ASSERT_TRUE(after_open) << "the trace never shows the image being opened";
  }

  bool backup_possible() const { return GetParam().slot != BackupSlot::kFolder; }
  std::string image_argument() const { return GetParam().image; }
  std::string write_failure() const { return write_failed(image_argument()); }
  std::string open_failure() const { return open_failed(image_argument()); }
  // The folder that holds the image, and so its backup.
  std::string folder() const { return fs::path(image_).parent_path().string(); }
  // The file whose second name stands at the backup's name (kHardLink).
  std::string other() const { return folder() + "/other.d88"; }

  struct Run {
    Outcome outcome;
    Trace trace;
  };

  // A fresh folder as the parameter describes it, the tool run on it under
  // strace, with each of `injections` (--inject= arguments).
  Run run(const std::vector<std::string>& injections) {
    for (const std::string& name : dir_.entries()) fs::remove_all(dir_ / name);
    fs::create_directories(folder());
    write_file(image_, source_);
    if (GetParam().slot == BackupSlot::kOlderBackup) write_file(backup_, old_backup_);
    if (GetParam().slot == BackupSlot::kSymbolicLink) fs::create_symlink("gone.d88", backup_);
    if (GetParam().slot == BackupSlot::kHardLink) {
      write_file(other(), old_backup_);
      fs::permissions(other(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
      fs::create_hard_link(other(), backup_);
    }
    if (GetParam().slot == BackupSlot::kFolder) fs::create_directory(backup_);
    RunOptions traced;
    traced.wrapper = {"strace", "-f", "-y", "-o", trace_};
    for (const std::string& injection : injections) traced.wrapper.push_back("--inject=" + injection);
    // LeakSanitizer stops a process that is being traced.
    traced.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    const Outcome outcome = run_tool(dir_, {image_argument()}, traced);
    return {outcome, read_trace(trace_)};
  }

  // What the user may find at <image>.bak: a claimed backup is whole. An
  // unclaimed one is what stood there before, or a whole copy that only its
  // folder's sync failed to secure; or nothing, where an older backup could
  // not be refreshed whole. Never a partial copy, nor a temporary file,
  // unless its removal is what failed; the next run removes it.
  void expect_backup_slot(bool claimed, bool temporary_may_stay = false) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder())) entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    const std::string image = fs::path(image_).filename().string();
    const std::string backup = image + ".bak";
    if (temporary_may_stay) entries.erase(std::remove(entries.begin(), entries.end(), backup + ".tmp"), entries.end());
    if (GetParam().slot == BackupSlot::kHardLink) {
      ASSERT_TRUE(SameBytes(read_file(other()), old_backup_)) << "written through the other name";
      entries.erase(std::remove(entries.begin(), entries.end(), "other.d88"), entries.end());
    }
    if (!claimed && entries == std::vector<std::string>{image}) {
      EXPECT_TRUE(GetParam().slot == BackupSlot::kFree || GetParam().slot == BackupSlot::kOlderBackup)
          << "what stood at the backup's name is gone";
      return;
    }
    ASSERT_EQ(entries, (std::vector<std::string>{image, backup}));
    if (GetParam().slot == BackupSlot::kFolder) {
      EXPECT_FALSE(claimed) << "a backup is claimed where a folder stands";
      EXPECT_TRUE(fs::is_directory(backup_) && fs::is_empty(backup_)) << "the folder in the way was changed";
      return;
    }
    if (fs::is_symlink(backup_)) {
      EXPECT_FALSE(claimed) << "a backup is claimed where a link still stands";
      EXPECT_EQ(GetParam().slot, BackupSlot::kSymbolicLink);
      EXPECT_EQ(fs::read_symlink(backup_), "gone.d88");
      EXPECT_FALSE(file_exists(folder() + "/gone.d88")) << "written through the link";
      return;
    }
    const Bytes backup_bytes = read_file(backup_);
    if (claimed) {
      EXPECT_TRUE(SameBytes(backup_bytes, source_)) << "the backup claimed is not whole";
    } else {
      const bool old_kept = (GetParam().slot == BackupSlot::kOlderBackup || GetParam().slot == BackupSlot::kHardLink) &&
                            SameBytes(backup_bytes, old_backup_);
      EXPECT_TRUE(old_kept || SameBytes(backup_bytes, source_)) << "a partial backup is left behind";
    }
  }

  // Every state a crash may leave the image in: the original; the original
  // followed by part or all of the new tracks; the widened image. A file of
  // the original's length must be the original, or the next run would take
  // it for one.
  void expect_image_readable_as_original_or_widened() {
    const Bytes image = read_file(image_);
    const Bytes widened = expected_widened(source_);
    if (SameBytes(image, widened)) return;
    ASSERT_GE(image.size(), source_.size());
    ASSERT_LE(image.size(), widened.size());
    EXPECT_TRUE(SameBytes(Bytes(image.begin(), image.begin() + source_.size()), source_))
        << "the original part of the image was changed before the new tracks were complete";
    EXPECT_TRUE(SameBytes(Bytes(image.begin() + source_.size(), image.end()),
                          Bytes(widened.begin() + source_.size(), widened.begin() + image.size())))
        << "the bytes after the original are not the start of the new tracks";
  }

  // Whether `call` is one of those that measure the image: its calls before
  // it is first read, but for the seek back to its start.
  bool measures_the_image(const TracedCall& call) const {
    std::vector<TracedCall> before_reading;
    for (const auto& [image_call, offset] : image_calls()) {
      if (image_call.name == "read") break;
      before_reading.push_back(image_call);
    }
    if (!before_reading.empty() && before_reading.back().name == "lseek") before_reading.pop_back();
    return std::any_of(before_reading.begin(), before_reading.end(),
                       [&](const TracedCall& measuring) { return measuring.same_call_as(call); });
  }

  // The clean run's syncs of the image: after its tracks, after its header.
  std::vector<TracedCall> image_syncs() const {
    std::vector<TracedCall> syncs;
    for (const auto& [call, offset] : image_calls()) {
      if (call.is_sync()) syncs.push_back(call);
    }
    return syncs;
  }

  // The clean run's calls on the image, with the file offset each starts at.
  std::vector<std::pair<TracedCall, long>> image_calls() const {
    std::vector<std::pair<TracedCall, long>> calls;
    long position = 0;
    for (const TracedCall& call : clean_.trace.calls) {
      if (!call.on(image_)) continue;
      calls.emplace_back(call, position);
      const long result = std::strtol(call.result.c_str(), nullptr, 10);
      if (call.name == "lseek") position = result;
      if (call.name == "read" || call.name == "write") position += result;
    }
    return calls;
  }

  TempDir dir_;
  TempDir traces_;
  std::string trace_ = traces_ / "trace";
  std::string image_ = dir_ / GetParam().image;
  std::string backup_ = image_ + ".bak";
  Bytes source_ = source_image();
  Bytes old_backup_ = Bytes(GetParam().older, 0x5A);
  Run clean_;
  std::vector<TracedCall> sweep_;
};

TEST_P(FaultSweep, EveryFailingFileCallLosesNothingAndClaimsNothing) {
  std::map<std::string, int> kinds;
  for (const TracedCall& call : sweep_) ++kinds[call.name];
  std::string tally;
  for (const auto& [name, count] : kinds) tally += " " + name + " " + std::to_string(count);
  std::printf("calls swept:%s\n", tally.c_str());
  std::map<std::string, int> outcomes;
  for (const TracedCall& target : sweep_) {
    std::vector<std::string> errors = {"EIO"};
    if (kWriteCalls.count(target.name) != 0) errors.push_back("ENOSPC");
    // A folder that the user may not list, or whose file system has no sync
    // for folders: there is nothing more to do for the name, and the backup
    // stands.
    const bool folder_sync = target.is_sync() && target.on(folder());
    if (target.opens_folder()) errors.push_back("EACCES");
    if (folder_sync) errors.push_back("EINVAL");
    for (const std::string& error : errors) {
      SCOPED_TRACE(target.call + " (call " + std::to_string(target.occurrence) + ") failing with " + error);
      const Run faulty = run({target.name + ":error=" + error + ":" + target.when()});
      expect_injected_into(faulty, target);

      const std::string output = faulty.outcome.output;
      const int status = faulty.outcome.status;
      const Bytes image = read_file(image_);
      if (output == message(kBackedUpText + kDoneText) || output == message(kDoneText)) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(SameBytes(image, expected_widened(source_))) << "done, but the image is not widened";
      } else if (output == message(kBackedUpText + write_failure()) || output == message(write_failure())) {
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(SameBytes(image, source_)) << "the failed change was not put back";
      } else if (output == message(open_failure())) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(SameBytes(image, source_));
        EXPECT_FALSE(measures_the_image(target)) << "a failed measurement is reported as a failed open";
      } else if (output == message(kWrongSizeText)) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(SameBytes(image, source_));
        EXPECT_TRUE(measures_the_image(target)) << "the size message for a file of the right size";
      } else {
        ADD_FAILURE() << "unexpected output (status " << status << "): " << output;
      }

      const bool backup_claimed = output.rfind(message(kBackedUpText), 0) == 0;
      ++outcomes[(backup_claimed ? "backed up, " : "") +
                 std::string(output == message(open_failure())              ? "open failure"
                             : output == message(kWrongSizeText)        ? "size message"
                             : status == 1                              ? "write failure, put back"
                                                                        : "widened")];
      if (error == "EACCES" || error == "EINVAL") {
        EXPECT_TRUE(backup_claimed) << "a folder that cannot be synced costs the backup its message";
      } else if (backup_claimed) {
        EXPECT_FALSE(target.is_sync() && !target.on(image_)) << "the backup is claimed though a sync of it failed";
        EXPECT_FALSE(target.opens_folder()) << "the backup is claimed though its folder could not be opened to sync";
      }
      expect_backup_slot(backup_claimed, target.name.rfind("unlink", 0) == 0);
    }
  }
  std::string summary;
  for (const auto& [outcome, count] : outcomes) {
    summary += (summary.empty() ? ": " : "; ") + outcome + " " + std::to_string(count);
  }
  std::printf("outcomes%s\n", summary.c_str());
}

// A medium that fails to read is no place to write: the run stops before
// anything is written, and a stale backup is not replaced by a partial one.
TEST_P(FaultSweep, AReadErrorOnTheImageStopsTheRunBeforeAnyWrite) {
  int swept = 0;
  for (const auto& [target, offset] : image_calls()) {
    if (target.name == "write") break;
    if (target.name != "read") continue;
    SCOPED_TRACE(target.call + " failing with EIO");
    ++swept;
    const Run faulty = run({"read:error=EIO:" + target.when()});
    expect_injected_into(faulty, target);
    if (faulty.outcome.output == message(backup_possible() ? kBackedUpText + kDoneText : kDoneText)) {
      // The C library read the same bytes again and lost nothing.
      EXPECT_TRUE(SameBytes(read_file(image_), expected_widened(source_)));
      expect_backup_slot(backup_possible());
      continue;
    }
    EXPECT_EQ(faulty.outcome.output, message(open_failure()));
    EXPECT_EQ(faulty.outcome.status, 0);
    EXPECT_TRUE(SameBytes(read_file(image_), source_));
    expect_backup_slot(false);
    if (GetParam().slot == BackupSlot::kOlderBackup) {
      EXPECT_TRUE(SameBytes(read_file(backup_), old_backup_));
    }
  }
  EXPECT_GT(swept, 0) << "the clean run never reads the image";
}

// A kill at any call leaves a state the next run cannot make worse: it either
// finishes the job with the backup whole, or refuses an interrupted image
// whose backup is whole.
TEST_P(FaultSweep, AKillAtAnyFileCallLeavesAStateTheNextRunCannotMakeWorse) {
  std::map<std::string, int> left;   // what each kill left the image as
  std::map<std::string, int> again;  // what the second run printed
  for (const TracedCall& target : sweep_) {
    SCOPED_TRACE("killed at " + target.call + " (call " + std::to_string(target.occurrence) + ")");
    const Run killed = run({target.name + ":signal=KILL:" + target.when()});
    ASSERT_TRUE(killed.trace.killed) << "the tool was not killed";
    ASSERT_FALSE(killed.trace.calls.empty());
    EXPECT_TRUE(killed.trace.calls.back().same_call_as(target)) << "killed at " << killed.trace.calls.back().call;
    EXPECT_EQ(killed.outcome.status, -1);
    expect_image_readable_as_original_or_widened();
    const Bytes image = read_file(image_);
    ++left[SameBytes(image, source_) ? "original" : SameBytes(image, expected_widened(source_)) ? "widened" : "longer"];

    const Outcome second = run_tool(dir_, {image_argument()});
    EXPECT_TRUE(second.status == 0 || second.status == 1) << second.output;
    ++again[second.output == message(kWrongSizeText) ? "refused" : second.status == 0 ? "widened" : "failed"];
    expect_image_readable_as_original_or_widened();
    EXPECT_FALSE(file_exists(backup_ + ".tmp")) << "the second run left a temporary file";
    if (backup_possible()) {
      const bool original_kept = SameBytes(read_file(image_), source_) ||
                                 (fs::is_regular_file(backup_) && SameBytes(read_file(backup_), source_));
      EXPECT_TRUE(original_kept) << "after the second run (" << second.output
                                 << ") neither the image nor a whole backup holds the original";
    }
  }
  std::printf("%zu kills left the image: original %d, original with new tracks %d, widened %d; "
              "the second run widened %d, refused %d\n",
              sweep_.size(), left["original"], left["longer"], left["widened"], again["widened"], again["refused"]);
}

// A power cut can come between any two calls. The backup is complete and on
// the medium under its final name before the image is touched, its folder
// synced wherever the name is new; the new tracks
// are on the medium before the header points at them; the header before the
// completion is reported.
TEST_P(FaultSweep, EachStepReachesTheMediumBeforeAnythingReliesOnIt) {
  const auto& calls = clean_.trace.calls;
  const auto first = [&](auto&& match) {
    return std::find_if(calls.begin(), calls.end(), match) - calls.begin();
  };
  const std::string temporary = backup_ + ".tmp";
  const auto first_image_write = first([&](const TracedCall& c) { return c.name == "write" && c.on(image_); });
  const auto backup_sync = first([&](const TracedCall& c) { return c.is_sync() && c.on(backup_); });
  const auto temporary_sync = first([&](const TracedCall& c) { return c.is_sync() && c.on(temporary); });
  const auto rename = first([&](const TracedCall& c) { return c.name.rfind("rename", 0) == 0; });
  const auto folder_sync = first([&](const TracedCall& c) { return c.is_sync() && c.on(folder()); });
  const auto report = first([&](const TracedCall& c) { return c.name == "write" && c.on_standard_output(); });
  const auto end = static_cast<std::ptrdiff_t>(calls.size());

  ASSERT_LT(first_image_write, end);
  switch (GetParam().slot) {
    case BackupSlot::kFree:
      EXPECT_LT(backup_sync, folder_sync) << "the new backup is not on the medium before its name";
      EXPECT_LT(folder_sync, first_image_write) << "the image changes before the backup's name is secured";
      break;
    case BackupSlot::kOlderBackup:
      EXPECT_LT(backup_sync, first_image_write) << "the image changes before the refreshed backup is on the medium";
      EXPECT_EQ(rename, end) << "the backup is replaced, not refreshed in place";
      break;
    case BackupSlot::kSymbolicLink:
    case BackupSlot::kHardLink:
      EXPECT_LT(temporary_sync, rename) << "the backup is renamed before it is on the medium";
      EXPECT_LT(rename, folder_sync) << "the backup's new name is not synced";
      EXPECT_LT(folder_sync, first_image_write) << "the image changes before the backup is secured";
      break;
    case BackupSlot::kFolder:
      break;
  }
  // Only a file longer than the image is cut, after its bytes are written
  // and before it is synced: some file systems cannot cut at all, and
  // neither a new file nor a shorter older one needs it.
  const auto backup_cut = first([&](const TracedCall& c) {
    return c.name == "ftruncate" && (c.on(backup_) || c.on(temporary));
  });
  if (GetParam().slot == BackupSlot::kOlderBackup && GetParam().older > source_.size()) {
    const auto backup_write = first([&](const TracedCall& c) { return c.name == "write" && c.on(backup_); });
    EXPECT_LT(backup_write, backup_cut) << "the longer older backup is cut before it is written over";
    EXPECT_LT(backup_cut, backup_sync) << "the longer older backup is not cut before it is synced";
  } else {
    EXPECT_EQ(backup_cut, end) << "the backup is cut though it was never longer: " << calls[backup_cut].call;
  }

  // A file given its permissions after it is made is made for its owner
  // alone: no one else may open it in between and go on reading it.
  int given_later = 0;
  for (auto made = calls.begin(); made != calls.end(); ++made) {
    const auto named = made->result.find('<');
    if (made->name != "openat" || made->call.find("O_CREAT") == std::string::npos || named == std::string::npos) {
      continue;
    }
    const std::string path = unescaped(made->result.substr(named + 1, made->result.rfind('>') - named - 1));
    if (std::none_of(made, calls.end(), [&](const TracedCall& c) { return c.name == "fchmod" && c.on(path); })) continue;
    ++given_later;
    const long mode = std::strtol(made->call.substr(made->call.rfind(", ") + 2).c_str(), nullptr, 8);
    EXPECT_EQ(mode & 077, 0) << "open to others until its permissions are set: " << made->call;
  }
  if (GetParam().slot == BackupSlot::kHardLink) {
    EXPECT_EQ(given_later, 1) << "the copy that replaces a second name is not given that file's permissions";
  }

  // Follow the image's offset through the trace: every write into the new
  // tracks is synced before the first write into the header, and only one
  // write goes into the header.
  bool tracks_written = false;
  bool tracks_pending = false;
  bool header_pending = false;
  int header_writes = 0;
  std::ptrdiff_t last_image_sync = -1;
  for (const auto& [call, offset] : image_calls()) {
    // Clang in C++17 lets no lambda capture a structured binding.
    const TracedCall& traced = call;
    const auto at = std::find_if(calls.begin(), calls.end(), [&](const TracedCall& c) { return c.same_call_as(traced); }) -
                    calls.begin();
    if (call.is_sync()) {
      tracks_pending = header_pending = false;
      last_image_sync = at;
    }
    if (call.name != "write") continue;
    if (offset >= static_cast<long>(source_.size())) {
      tracks_written = tracks_pending = true;
    } else {
      EXPECT_LT(offset, 688) << "a write into the original tracks: " << call.call;
      EXPECT_TRUE(tracks_written && !tracks_pending) << "the header is written before the new tracks are on the medium";
      EXPECT_EQ(offset, 28) << call.call;
      ++header_writes;
      header_pending = true;
    }
  }
  EXPECT_EQ(header_writes, 1) << "the changed header must go in one write";
  EXPECT_FALSE(tracks_pending || header_pending) << "the image's last writes are never synced";
  EXPECT_LT(last_image_sync, report) << "the completion is reported before the image is on the medium";
  EXPECT_LT(report, end);
}

// A failed sync of the image, and then a failure while the change is put
// back: still a reported failure, never the completion, and an image the next
// run does not take for an untouched one.
TEST_P(FaultSweep, AFailedRestoreAfterAFailedSyncIsStillReportedAsAFailure) {
  const std::vector<TracedCall> image_syncs = this->image_syncs();
  ASSERT_GE(image_syncs.size(), 2u) << "the image is synced after its tracks and after its header";
  // The cut that puts the image back comes after every one the backup makes.
  const auto cuts = std::count_if(clean_.trace.calls.begin(), clean_.trace.calls.end(),
                                  [](const TracedCall& call) { return call.name == "ftruncate"; });
  const std::string cut_fails = "ftruncate:error=EIO:when=" + std::to_string(cuts + 1) + "+";
  // The write that puts the old header back is the first after the header's sync.
  int writes = 0;
  for (const TracedCall& call : clean_.trace.calls) {
    if (call.same_call_as(image_syncs[1])) break;
    if (call.name == "write") ++writes;
  }
  const std::string header_write_fails = "write:error=EIO:when=" + std::to_string(writes + 1);
  const struct {
    const char* label;
    std::vector<std::string> injections;
  } cases[] = {
      {"tracks' sync, then the cut", {"fsync:error=EIO:" + image_syncs[0].when(), cut_fails}},
      {"header's sync, then the cut", {"fsync:error=EIO:" + image_syncs[1].when(), cut_fails}},
      // Nothing more may be tried: cut under the widened header, the image
      // would pass for an original.
      {"header's sync, then the old header's write", {"fsync:error=EIO:" + image_syncs[1].when(), header_write_fails}},
      {"every sync from the tracks' on", {"fsync:error=EIO:" + image_syncs[0].when() + "+"}},
  };
  for (const auto& faults : cases) {
    SCOPED_TRACE(faults.label);
    const Run faulty = run(faults.injections);
    EXPECT_EQ(faulty.outcome.output, message((backup_possible() ? kBackedUpText : "") + write_failure()));
    EXPECT_EQ(faulty.outcome.status, 1);
    expect_image_readable_as_original_or_widened();
    if (read_file(image_).size() == source_.size()) continue;
    const Outcome again = run_tool(dir_, {image_argument()});
    EXPECT_EQ(again.output, message(kWrongSizeText)) << "the next run takes the interrupted image for an original";
    if (backup_possible()) {
      EXPECT_TRUE(SameBytes(read_file(backup_), source_));
    }
  }
}

// A kill while a failed change is put back: the header is rewritten and on
// the medium before the length is cut, so that no state has the original's
// length under a widened header, which the next run would take for an
// untouched image. (strace injects one fault per kind of call, so the kills
// leave out the syncs; a kill at the call after a sync stands for it.)
TEST_P(FaultSweep, AKillWhileTheImageIsPutBackLeavesAStateTheNextRunCannotMakeWorse) {
  const std::vector<TracedCall> image_syncs = this->image_syncs();
  ASSERT_GE(image_syncs.size(), 2u);
  const std::string sync_fails = "fsync:error=EIO:" + image_syncs[1].when();  // the header's
  const Run failed = run({sync_fails});
  ASSERT_EQ(failed.outcome.status, 1) << failed.outcome.output;
  std::vector<TracedCall> restoring;
  bool after_failure = false;
  for (const TracedCall& call : failed.trace.calls) {
    if (after_failure && kFileCalls.count(call.name) != 0 && !call.is_sync() && !call.on_standard_output()) {
      restoring.push_back(call);
    }
    if (call.result.find("(INJECTED)") != std::string::npos) after_failure = true;
  }
  ASSERT_TRUE(std::any_of(restoring.begin(), restoring.end(), [](const TracedCall& call) { return call.name == "ftruncate"; }))
      << "the image is never cut back";
  // The old header is on the medium before the cut, in the failed run's own
  // order of calls on the image.
  std::vector<std::string> order;
  bool after_injection = false;
  for (const TracedCall& call : failed.trace.calls) {
    if (after_injection && call.on(image_) && (call.name == "write" || call.is_sync() || call.name == "ftruncate")) {
      if (order.empty() || order.back() != call.name) order.push_back(call.is_sync() ? "sync" : call.name);
    }
    if (call.result.find("(INJECTED)") != std::string::npos) after_injection = true;
  }
  EXPECT_EQ(order, (std::vector<std::string>{"write", "sync", "ftruncate", "sync"}))
      << "the old header is not written and synced before the image is cut back";
  for (const TracedCall& target : restoring) {
    SCOPED_TRACE("killed at " + target.call + " (call " + std::to_string(target.occurrence) + ")");
    const Run killed = run({sync_fails, target.name + ":signal=KILL:" + target.when()});
    ASSERT_TRUE(killed.trace.killed) << "the tool was not killed";
    expect_image_readable_as_original_or_widened();
    const Outcome second = run_tool(dir_, {image_argument()});
    expect_image_readable_as_original_or_widened();
    if (backup_possible()) {
      const bool original_kept = SameBytes(read_file(image_), source_) ||
                                 (fs::is_regular_file(backup_) && SameBytes(read_file(backup_), source_));
      EXPECT_TRUE(original_kept) << "after the second run (" << second.output
                                 << ") neither the image nor a whole backup holds the original";
    }
  }
  std::printf("%zu kills while the image was put back\n", restoring.size());
}

// A medium with a bad block partway through the image: the read comes back
// with only the part before it. Nothing may be written from what was never
// read: neither a backup nor a header.
TEST(FaultyMedium, AReadThatStopsPartwayStopsTheRunBeforeAnyWrite) {
  if (runs_windows_program()) GTEST_SKIP() << "a preloaded library stands in for the medium of the POSIX build";
  TempDir dir;
  TempDir logs;
  const Bytes source = source_image();
  const Bytes older(4096, 0x5A);
  write_file(dir / "disk.d88", source);
  write_file(dir / "disk.d88.bak", older);
  RunOptions faulty;
  // Only a dynamically linked build takes a preloaded library, and only from
  // a path with no space or colon in it (preloadable() makes one).
  faulty.program = {IMGWIDEN_DYNAMIC_TOOL};
  faulty.environment = {{"LD_PRELOAD", preloadable(IMGWIDEN_SHORT_READ_INTERPOSER)},
                        {"IMGWIDEN_SHORT_READ", "65536"},
                        {"IMGWIDEN_SHORT_READ_LOG", logs / "cut"},
                        {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  const Outcome run = run_tool(dir, {"disk.d88"}, faulty);
  ASSERT_TRUE(file_exists(logs / "cut")) << "the image was never read in one piece larger than the cut, so nothing was tested";
  EXPECT_EQ(run.output, message(open_failed("disk.d88")));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(SameBytes(read_file(dir / "disk.d88"), source));
  EXPECT_TRUE(SameBytes(read_file(dir / "disk.d88.bak"), older)) << "the older backup was written over";
}

INSTANTIATE_TEST_SUITE_P(Folders, FaultSweep,
                         ::testing::Values(Folder{"ImageAlone", BackupSlot::kFree},
                                           Folder{"WithAnOlderBackup", BackupSlot::kOlderBackup},
                                           // Refreshed only once it is also cut to the image's length.
                                           Folder{"WithALongerOlderBackup", BackupSlot::kOlderBackup, "disk.d88", 200000},
                                           Folder{"SymbolicLinkAtTheBackupName", BackupSlot::kSymbolicLink},
                                           Folder{"HardLinkAtTheBackupName", BackupSlot::kHardLink},
                                           Folder{"BackupBlockedByAFolder", BackupSlot::kFolder},
                                           // Syncing the wrong folder shows only where the image is not in ".".
                                           Folder{"ImageInASubfolder", BackupSlot::kFree, "sub/disk.d88"}),
                         [](const auto& info) { return std::string(info.param.name); });


// ---- The folder commands

// What a folder command's run leaves, by each image's name: its lines, as
// it printed them under that name.
std::map<std::string, std::string> blocks_of(const std::string& output, const std::vector<std::string>& names) {
  std::map<std::string, std::string> blocks;
  std::string current;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? output.size() : end + 1;
    if (std::find(names.begin(), names.end(), line) != names.end()) {
      current = line;
    } else if (line.empty()) {
      current.clear();
    } else if (!current.empty()) {
      blocks[current] += line + "\n";
    }
  }
  return blocks;
}

// A small stick on which each command takes every route: for widening, a
// new backup, an older one with the same bytes refreshed, one with other
// bytes refreshed, a link replaced, and an image in a folder within; for
// putting back, an image widened, two cut short, one edited (left), and
// one in a folder within whose backup is spelled in upper case.
struct FolderCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
};

void PrintTo(const FolderCase& folder_case, std::ostream* out) { *out << folder_case.name; }

class FolderFaultSweep : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    if (runs_windows_program()) GTEST_SKIP() << "strace traces the POSIX build of the folder commands";
    IMGWIDEN_SKIP_WITHOUT(strace_works(), "the fault sweeps need strace");
    clean_ = run({});
    ASSERT_EQ(clean_.outcome.status, widening() ? 0 : 1) << clean_.outcome.output;
    clean_blocks_ = blocks_of(clean_.outcome.output, images());
    ASSERT_EQ(clean_blocks_.size(), images().size()) << clean_.outcome.output;
    // The command's own calls on the stick: not those a sanitizer's or the
    // loader's start-up makes.
    for (const TracedCall& call : clean_.trace.calls) {
      if ((kFileCalls.count(call.name) != 0 || call.name == "getdents64") && !call.on_standard_output() &&
          unescaped(call.call).find(dir_.path()) != std::string::npos) {
        sweep_.push_back(call);
      }
    }
    ASSERT_FALSE(sweep_.empty());
  }

  bool widening() const { return std::string(GetParam().program) == "imgwiden-folder"; }
  std::vector<std::string> images() const {
    if (widening()) return {"link.d88", "new.d88", "old.d88", "same.d88", "sub/deep.d88"};
    return {"cut.d88", "edited.d88", "exact.d88", "header.d88", "sub/UPPER.D88"};
  }
  Bytes original(const std::string& image) const {
    Bytes bytes = source_image();
    bytes[0x400 + image.size()] ^= static_cast<std::uint8_t>(image[0]);
    return bytes;
  }
  Bytes cut_short(const std::string& image, std::size_t appended) const {
    Bytes bytes = original(image);
    const Bytes widened = expected_widened(bytes);
    bytes.insert(bytes.end(), widened.begin() + 153008, widened.begin() + 153008 + static_cast<long>(appended));
    return bytes;
  }
  std::string path(const std::string& name) const { return stick_ + "/" + name; }

  void make_stick() {
    fs::remove_all(stick_);
    fs::create_directories(stick_ + "/sub");
    if (widening()) {
      for (const std::string& image : images()) write_file(path(image), original(image));
      write_file(path("same.d88.bak"), original("same.d88"));
      write_file(path("old.d88.bak"), Bytes(153008, 0x5A));
      fs::create_symlink("gone.d88", path("link.d88.bak"));
    } else {
      write_file(path("exact.d88"), expected_widened(original("exact.d88")));
      write_file(path("cut.d88"), cut_short("cut.d88", 4352));
      write_file(path("header.d88"), cut_short("header.d88", 26112));
      Bytes edited = expected_widened(original("edited.d88"));
      edited[153008 + 0x200] ^= 0x5A;
      write_file(path("edited.d88"), edited);
      write_file(path("sub/UPPER.D88"), expected_widened(original("sub/UPPER.D88")));
      for (const std::string& image : images()) {
        write_file(path(image == "sub/UPPER.D88" ? "sub/UPPER.D88.BAK" : image + ".bak"), original(image));
      }
    }
    before_ = files_now();
  }

  // Every file and link on the stick, a link as what it points at.
  std::map<std::string, Bytes> files_now() const {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(stick_)) {
      const std::string name = fs::relative(entry.path(), stick_).generic_string();
      if (entry.is_symlink()) {
        const std::string target = fs::read_symlink(entry.path()).string();
        files[name] = Bytes(target.begin(), target.end());
      } else if (entry.is_regular_file()) {
        files[name] = read_file(entry.path().string());
      }
    }
    return files;
  }

  struct Run {
    Outcome outcome;
    Trace trace;
  };

  Run run(const std::vector<std::string>& injections) {
    make_stick();
    RunOptions traced;
    traced.program = folder_command(GetParam().program);
    traced.wrapper = {"strace", "-f", "-y", "-o", trace_};
    for (const std::string& injection : injections) traced.wrapper.push_back("--inject=" + injection);
    traced.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}, {"LC_ALL", "C"}};
    const Outcome outcome = run_tool(dir_, GetParam().args, traced);
    return {outcome, read_trace(trace_)};
  }
  Outcome again(const char* program, const std::vector<std::string>& args) const {
    RunOptions options;
    options.program = folder_command(program);
    options.environment = {{"LC_ALL", "C"}};
    return run_tool(dir_, args, options);
  }

  // Whether `image` reads as one of the states widening its original passes
  // through: the original, the original and part or all of the new tracks,
  // the widened image.
  bool readable(const Bytes& image, const Bytes& original) const {
    const Bytes widened = expected_widened(original);
    if (image == widened) return true;
    if (image.size() < original.size() || image.size() > widened.size()) return false;
    return std::equal(original.begin(), original.end(), image.begin()) &&
           std::equal(image.begin() + static_cast<long>(original.size()), image.end(),
                      widened.begin() + static_cast<long>(original.size()));
  }

  // What any run, cut short at any call, must leave: every image readable
  // as its original or widened, and widened only beside its whole backup;
  // every backup what stood there before, or whole; nothing else on the
  // stick but a temporary copy whose removal failed or was cut short. What
  // it claims for an image, as the clean run claims it, is true.
  void expect_nothing_lost(const Run& faulty, bool removal_failed, bool killed = false) {
    const std::map<std::string, Bytes> now = files_now();
    const auto blocks = blocks_of(faulty.outcome.output, images());
    for (const std::string& image : images()) {
      SCOPED_TRACE(image);
      const Bytes original = this->original(image);
      ASSERT_EQ(now.count(image), 1u) << "the image is gone";
      const Bytes& bytes = now.at(image);
      EXPECT_TRUE(readable(bytes, original) || (image == "edited.d88" && bytes == before_.at(image)))
          << "the image is neither its original nor widened, nor on the way between";
      const std::string backup = image == "sub/UPPER.D88" ? "sub/UPPER.D88.BAK" : image + ".bak";
      const bool backup_whole = now.count(backup) != 0 && now.at(backup) == original;
      const bool backup_as_before = before_.count(backup) != 0 ? now.count(backup) != 0 && now.at(backup) == before_.at(backup)
                                                              : now.count(backup) == 0;
      // An older backup written over in place that could not be written
      // whole is removed (or, killed, left part written over): it held the
      // image's own bytes, or the person let it go. The image is then as it
      // was.
      const bool older_let_go = widening() && before_.count(backup) != 0 && bytes == original &&
                                ((image == "same.d88" && now.count(backup) == 0) ||
                                 (image == "old.d88" && (now.count(backup) == 0 || killed)));
      // Killed while it is written, a backup is the first part of the
      // original, beside the image as it was.
      const bool backup_begun = killed && now.count(backup) != 0 && bytes == original &&
                                now.at(backup).size() < original.size() &&
                                std::equal(now.at(backup).begin(), now.at(backup).end(), original.begin());
      EXPECT_TRUE(backup_whole || backup_as_before || older_let_go || backup_begun)
          << "the backup is partial, or what stood there is lost";
      if (widening() && bytes == expected_widened(original)) {
        EXPECT_TRUE(backup_whole) << "widened without its whole backup";
      }
      if (!widening()) {
        EXPECT_TRUE(backup_as_before) << "putting back changed the backup";
      }
      const auto said = blocks.find(image);
      if (said != blocks.end() && said->second == clean_blocks_.at(image)) {
        // Claimed as the clean run claims it.
        const Bytes claimed = widening() ? expected_widened(original) : image == "edited.d88" ? before_.at(image) : original;
        EXPECT_TRUE(SameBytes(bytes, claimed)) << "claimed as in a clean run: " << said->second;
        if (widening()) {
          EXPECT_TRUE(backup_whole) << "claimed widened without its whole backup";
        }
      }
    }
    const std::vector<std::string> images = this->images();
    for (const auto& [name, bytes] : now) {
      const bool known = before_.count(name) != 0 ||
                         std::any_of(images.begin(), images.end(), [&](const std::string& image) {
                           return name == image + ".bak" || (removal_failed && name == image + ".bak.tmp");
                         });
      EXPECT_TRUE(known) << name << " was left on the stick";
    }
    if (widening() && faulty.outcome.status == 0) {
      for (const std::string& image : images) {
        EXPECT_TRUE(SameBytes(now.at(image), expected_widened(original(image)))) << image << ": status 0, not widened";
      }
    }
  }

  // The runs that finish the job: widening again, and where that finds an
  // image cut short, putting its original back and widening once more; or
  // putting back again.
  void expect_finished_by_next_runs() {
    if (widening()) {
      again("imgwiden-folder", GetParam().args);
      const std::vector<std::string> images = this->images();
      if (std::any_of(images.begin(), images.end(), [&](const std::string& image) {
            return read_file(path(image)) != expected_widened(original(image));
          })) {
        again("imgwiden-put-back", {"stick"});
        again("imgwiden-folder", GetParam().args);
      }
      for (const std::string& image : images) {
        SCOPED_TRACE(image);
        EXPECT_TRUE(SameBytes(read_file(path(image)), expected_widened(original(image)))) << "not widened in the end";
        EXPECT_TRUE(SameBytes(read_file(path(image + ".bak")), original(image))) << "its backup is not its original";
      }
    } else {
      again("imgwiden-put-back", {"stick"});
      for (const std::string& image : images()) {
        SCOPED_TRACE(image);
        EXPECT_TRUE(SameBytes(read_file(path(image)), image == "edited.d88" ? before_.at(image) : original(image)));
      }
    }
  }

  TempDir dir_;
  TempDir traces_;
  std::string trace_ = traces_ / "trace";
  std::string stick_ = dir_ / "stick";
  std::map<std::string, Bytes> before_;
  Run clean_;
  std::map<std::string, std::string> clean_blocks_;
  std::vector<TracedCall> sweep_;
};

TEST_P(FolderFaultSweep, EveryFailingFileCallLosesNothingAndClaimsNothing) {
  std::map<std::string, int> kinds;
  for (const TracedCall& call : sweep_) ++kinds[call.name];
  std::string tally;
  for (const auto& [name, count] : kinds) tally += " " + name + " " + std::to_string(count);
  std::printf("calls swept:%s\n", tally.c_str());
  for (const TracedCall& target : sweep_) {
    std::vector<std::string> errors = {"EIO"};
    if (kWriteCalls.count(target.name) != 0) errors.push_back("ENOSPC");
    for (const std::string& error : errors) {
      SCOPED_TRACE(target.call + " (call " + std::to_string(target.occurrence) + ") failing with " + error);
      const Run faulty = run({target.name + ":error=" + error + ":" + target.when()});
      expect_injected_into(faulty, target);
      EXPECT_NE(faulty.outcome.status, -1);
      expect_nothing_lost(faulty, target.name.rfind("unlink", 0) == 0);
      expect_finished_by_next_runs();
    }
  }
}

TEST_P(FolderFaultSweep, AKillAtAnyFileCallLeavesAStateTheNextRunsFinish) {
  for (const TracedCall& target : sweep_) {
    SCOPED_TRACE("killed at " + target.call + " (call " + std::to_string(target.occurrence) + ")");
    const Run killed = run({target.name + ":signal=KILL:" + target.when()});
    ASSERT_TRUE(killed.trace.killed) << "the command was not killed";
    expect_nothing_lost(killed, true, true);
    expect_finished_by_next_runs();
  }
  std::printf("%zu kills\n", sweep_.size());
}

// A power cut can come between any two calls: the original's header is on
// the medium before the image is cut, and the cut before the run ends; an
// image cut short needs only the cut. Nothing is ever cut away first.
// (Widening takes the tool's own steps, whose order the tool's sweep checks.)
class FolderPutBackSweep : public FolderFaultSweep {};

TEST_P(FolderPutBackSweep, ForcesEachStepOntoTheMediumBeforeTheNext) {
  for (const char* image : {"exact.d88", "cut.d88", "header.d88", "sub/UPPER.D88"}) {
    SCOPED_TRACE(image);
    std::vector<std::string> steps;
    for (const TracedCall& call : clean_.trace.calls) {
      if (!call.on(path(image))) continue;
      if (call.name == "write" || call.name == "ftruncate" || call.is_sync()) {
        const std::string step = call.is_sync() ? "sync" : call.name;
        if (steps.empty() || steps.back() != step) steps.push_back(step);
      }
    }
    const bool header_differs = std::string(image) != "cut.d88" && std::string(image) != "header.d88";
    const std::vector<std::string> expected = header_differs ? std::vector<std::string>{"write", "sync", "ftruncate", "sync"}
                                                             : std::vector<std::string>{"ftruncate", "sync"};
    EXPECT_EQ(steps, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Sticks, FolderFaultSweep,
                         ::testing::Values(FolderCase{"Widening", "imgwiden-folder", {"--replace-older-backups", "stick"}},
                                           FolderCase{"PuttingBack", "imgwiden-put-back", {"stick"}}),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Sticks, FolderPutBackSweep,
                         ::testing::Values(FolderCase{"PuttingBack", "imgwiden-put-back", {"stick"}}),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace
