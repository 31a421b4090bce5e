// The tool under strace, with every file call it makes once the image is open
// made to fail in turn, or the process killed at it: whatever happens, the
// user's image is never lost, and nothing is claimed that is not on the medium.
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
    "open", "openat", "creat", "close", "fstat", "newfstatat", "statx", "fcntl",
    "read", "pread64", "readv", "write", "pwrite64", "writev", "lseek",
    "fsync", "fdatasync", "ftruncate", "unlink", "unlinkat", "rename", "renameat", "renameat2"};
const std::set<std::string> kSyncCalls = {"fsync", "fdatasync"};
const std::set<std::string> kWriteCalls = {"write", "pwrite64", "writev", "fsync", "fdatasync"};

// One line of `strace -f -y`: "1234  write(3</d/disk.d88>, "..."..., 4) = 4".
struct TracedCall {
  std::string name;    // write
  std::string call;    // write(3</d/disk.d88>, "..."..., 4): the same in every run up to this point
  std::string result;  // 4; -1 EIO (Input/output error) (INJECTED); ? when killed in it
  int occurrence = 0;  // 1 for the process's first call of this name, as strace's when= counts

  // The first argument: a descriptor with its file's path, or the dirfd of an openat.
  std::string subject() const {
    const auto open = call.find('(');
    return call.substr(open + 1, call.find_first_of(",)", open) - open - 1);
  }
  bool on_standard_output() const { return subject().rfind("1<", 0) == 0 || subject().rfind("2<", 0) == 0; }
  bool on(const std::string& path) const { return subject().find("<" + path + ">") != std::string::npos; }
  // Output arguments print differently when a call fails or never returns;
  // which call of its kind it was, and on what, do not.
  bool same_call_as(const TracedCall& other) const {
    return name == other.name && occurrence == other.occurrence && subject() == other.subject();
  }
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

struct Folder {
  const char* name;
  bool old_backup;  // an older disk.d88.bak lies beside the image
};

class FaultSweep : public ::testing::TestWithParam<Folder> {
 protected:
  void SetUp() override {
    if (runs_windows_program()) GTEST_SKIP() << "strace traces the POSIX build of the tool";
    if (!strace_works()) GTEST_SKIP() << "strace is not installed";
    clean_ = run({});
    ASSERT_EQ(clean_.outcome.output, message(kBackedUp + kDone)) << "the clean run must succeed";
    bool after_open = false;
    for (const TracedCall& call : clean_.trace.calls) {
      if (after_open && kFileCalls.count(call.name) != 0 && !call.on_standard_output()) sweep_.push_back(call);
      if (call.name == "openat" && call.call.find("\"disk.d88\", O_RDWR") != std::string::npos) after_open = true;
    }
    ASSERT_TRUE(after_open) << "the trace never shows the image being opened";
  }

  struct Run {
    Outcome outcome;
    Trace trace;
  };

  // A fresh folder as the parameter describes it, the tool run on it under
  // strace, with `inject` (an --inject= argument) if not empty.
  Run run(const std::string& inject) {
    for (const std::string& name : dir_.entries()) fs::remove_all(dir_ / name);
    write_file(image_, source_);
    if (GetParam().old_backup) write_file(backup_, old_backup_);
    std::vector<std::string> strace = {"strace", "-f", "-y", "-o", trace_};
    if (!inject.empty()) strace.push_back("--inject=" + inject);
    // LeakSanitizer stops a process that is being traced.
    const Outcome outcome = run_tool(dir_, {"disk.d88"}, {kNoLimit, strace, {{"ASAN_OPTIONS", "detect_leaks=0"}}});
    return {outcome, read_trace(trace_)};
  }

  static std::string when(const TracedCall& call) { return "when=" + std::to_string(call.occurrence); }

  // No backup, or the older one untouched; and nothing else is there.
  void expect_no_partial_backup() {
    const auto entries = dir_.entries();
    if (entries == std::vector<std::string>{"disk.d88"}) return;
    ASSERT_EQ(entries, (std::vector<std::string>{"disk.d88", "disk.d88.bak"}));
    ASSERT_TRUE(GetParam().old_backup) << "a backup that was not claimed is left behind";
    EXPECT_TRUE(SameBytes(read_file(backup_), old_backup_)) << "the older backup was changed";
  }

  TempDir dir_;
  TempDir traces_;
  std::string trace_ = traces_ / "trace";
  std::string image_ = dir_ / "disk.d88";
  std::string backup_ = dir_ / "disk.d88.bak";
  Bytes source_ = source_image();
  Bytes old_backup_ = Bytes(4096, 0x5A);
  Run clean_;
  std::vector<TracedCall> sweep_;
};

TEST_P(FaultSweep, EveryFailingFileCallLosesNothingAndClaimsNothing) {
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
      const Run faulty = run(target.name + ":error=" + error + ":" + when(target));
      int injected = 0;
      for (const TracedCall& call : faulty.trace.calls) {
        if (call.result.find("(INJECTED)") == std::string::npos) continue;
        ++injected;
        EXPECT_TRUE(call.same_call_as(target)) << "the fault hit another call: " << call.call;
      }
      ASSERT_EQ(injected, 1) << "the fault was not injected once";

      const std::string output = faulty.outcome.output;
      const int status = faulty.outcome.status;
      const Bytes image = read_file(image_);
      if (output == message(kBackedUp + kDone) || output == message(kDone)) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(SameBytes(image, expected_widened(source_))) << "done, but the image is not widened";
      } else if (output == message(kBackedUp + write_failed("disk.d88")) ||
                 output == message(write_failed("disk.d88"))) {
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(SameBytes(image, source_)) << "the failed change was not put back";
      } else if (output == message(open_failed("disk.d88"))) {
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(SameBytes(image, source_));
      } else {
        ADD_FAILURE() << "unexpected output (status " << status << "): " << output;
      }

      const bool backup_claimed = output.rfind(message(kBackedUp), 0) == 0;
      const bool backup_sync_failed = kSyncCalls.count(target.name) != 0 && !target.on(image_);
      if (backup_claimed) {
        EXPECT_FALSE(backup_sync_failed) << "the backup is claimed though its sync failed";
        ASSERT_EQ(dir_.entries(), (std::vector<std::string>{"disk.d88", "disk.d88.bak"}));
        EXPECT_TRUE(SameBytes(read_file(backup_), source_)) << "the backup claimed is not whole";
      } else {
        expect_no_partial_backup();
      }
    }
  }
}

TEST_P(FaultSweep, AKillAtAnyFileCallLeavesTheImageOrAWholeBackup) {
  for (const TracedCall& target : sweep_) {
    SCOPED_TRACE("killed at " + target.call + " (call " + std::to_string(target.occurrence) + ")");
    const Run killed = run(target.name + ":signal=KILL:" + when(target));
    ASSERT_TRUE(killed.trace.killed) << "the tool was not killed";
    ASSERT_FALSE(killed.trace.calls.empty());
    EXPECT_TRUE(killed.trace.calls.back().same_call_as(target)) << "killed at " << killed.trace.calls.back().call;
    EXPECT_EQ(killed.outcome.status, -1);

    const Bytes image = read_file(image_);
    const bool recoverable = SameBytes(image, source_) || SameBytes(image, expected_widened(source_)) ||
                             (file_exists(backup_) && SameBytes(read_file(backup_), source_));
    EXPECT_TRUE(recoverable) << "neither the image nor a whole backup of it is left";
  }
}

// A power cut can come between any two calls: the backup, and the new name
// of a new backup, must be on the medium before the image is touched, and the
// widened image before it is reported done.
TEST_P(FaultSweep, BackupAndImageReachTheMediumBeforeTheyAreReliedOn) {
  const auto& calls = clean_.trace.calls;
  const auto first = [&](auto&& match) {
    return std::find_if(calls.begin(), calls.end(), match) - calls.begin();
  };
  const auto first_image_write = first([&](const TracedCall& c) { return c.name == "write" && c.on(image_); });
  const auto backup_sync = first([&](const TracedCall& c) { return kSyncCalls.count(c.name) && c.on(backup_); });
  const auto folder_sync = first([&](const TracedCall& c) { return kSyncCalls.count(c.name) && c.on(dir_.path()); });
  const auto image_sync = first([&](const TracedCall& c) { return kSyncCalls.count(c.name) && c.on(image_); });
  const auto report = first([&](const TracedCall& c) { return c.name == "write" && c.on_standard_output(); });
  const auto end = static_cast<std::ptrdiff_t>(calls.size());

  ASSERT_LT(first_image_write, end);
  EXPECT_LT(backup_sync, first_image_write) << "the backup is not synced before the image changes";
  if (!GetParam().old_backup) {
    EXPECT_LT(folder_sync, first_image_write) << "the new backup's folder is not synced before the image changes";
  }
  EXPECT_LT(first_image_write, image_sync);
  EXPECT_LT(image_sync, report) << "the image is not synced before the report";
  EXPECT_LT(report, end);
}

INSTANTIATE_TEST_SUITE_P(Folders, FaultSweep,
                         ::testing::Values(Folder{"ImageAlone", false}, Folder{"WithAnOldBackup", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
