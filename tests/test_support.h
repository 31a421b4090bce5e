// Fixtures and helpers shared by the appender's tests and the end-to-end tests.
#ifndef IMGWIDEN_TEST_SUPPORT_H
#define IMGWIDEN_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A 153008-byte image whose every byte depends on its position, so a shifted,
// dropped or misplaced byte shows. Every byte value occurs, 0x0A, 0x0D, 0x1A
// and 0xFF among them, which text-mode I/O would mangle.
Bytes source_image();

// What the tool must make of `source`, built from the byte values readers
// expect rather than from the tool's own constants.
Bytes expected_widened(const Bytes& source);

// The little-endian 32-bit value at `at`, as a D88 reader reads it.
std::uint32_t le32(const Bytes& bytes, std::size_t at);

// A path in the tests (UTF-8, "/" or "\\" between folders) as the tests' own
// file calls take it: on Windows in UTF-16, in the extended-length form that
// no length limit stops, as a full path.
std::filesystem::path native_path(const std::string& path);

// Every regular file under `folder`, by its path from there ("/" between
// folders), sorted: on Windows as FindFirstFileW finds them, at any length
// of path.
std::vector<std::string> files_under(const std::string& folder);

Bytes read_file(const std::string& path);
// What a shell command prints on its standard output.
std::string output_of(const std::string& command);
// `text` as one word of a POSIX shell's command line, whatever it holds: the
// build's path may hold spaces, quotes and dollar signs.
std::string shell_quoted(const std::string& text);
void write_file(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);

// Passes when both are equal; otherwise says where they first differ, with a
// hexdump of the bytes around that place.
::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected);

// A fresh directory, removed with its contents at the end of the scope: in
// `parent`, or by default in TMPDIR (or /tmp).
class TempDir {
 public:
  explicit TempDir(const std::string& parent = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

// `utf8` converted to Shift-JIS (code page 932).
std::string shift_jis(const std::string& utf8);

// The environment variable `name`, or `fallback` where it is unset or empty.
std::string env_or(const char* name, const std::string& fallback);

// The tool under test: this build's, or the one IMGWIDEN_TOOL names, run
// through IMGWIDEN_EMULATOR (for example wine) when that is set. A tool whose
// name ends in ".exe" is taken for the Windows program.
std::string tool_path();
bool runs_windows_program();
// The emulator's command, empty when the tool runs natively.
std::string emulator();
// A helper program built beside the Windows tool (show_code_page.exe,
// hold_open.exe), as a command: through the emulator, where there is one.
std::vector<std::string> beside_tool(const std::string& program);
// One of the folder commands (imgwiden-folder, imgwiden-put-back) built
// beside the tool under test, for the same system, as a command.
std::vector<std::string> folder_command(const std::string& program);

// `library`, where LD_PRELOAD can name it. The loader splits that variable
// at spaces and colons and reads "$" as its own, so the build's own path
// (a clone in "マイ ドキュメント", say) cannot stand there: the library is
// copied once, for the rest of the tests' run, into a private folder whose
// path holds only letters, digits and "/._-". It is named in TMPDIR where
// that is such a path, in /tmp otherwise.
std::string preloadable(const std::string& library);

// True in CI, where every test must run: a test that this machine lacks a
// tool for fails there rather than skipping.
bool in_ci();
#define IMGWIDEN_SKIP_WITHOUT(condition, what)          \
  do {                                                 \
    if (!(condition)) {                                \
      if (in_ci()) FAIL() << "CI cannot skip: " << what; \
      GTEST_SKIP() << what;                            \
    }                                                  \
  } while (false)

// The tool's messages, as readable text. message() gives the bytes the tool
// must print for them: Shift-JIS, with the platform's line end.
extern const std::string kTitleAndUsageText;
extern const std::string kWrongSizeText;
extern const std::string kBackedUpText;
extern const std::string kDoneText;
std::string open_failed(const std::string& path);
std::string write_failed(const std::string& path);
std::string message(const std::string& utf8);
// The open-failure message as the tool prints it, with `path_bytes` in it as
// they are: a path that is no text in any one encoding, or is already Shift-JIS.
std::string open_failed_with_bytes(const std::string& path_bytes);

struct Outcome {
  std::string output;
  int status;  // -1 when the tool did not exit by itself
  std::string terminal = {};  // with RunOptions::terminal: what the terminal beside the output was sent
};

constexpr long kNoLimit = -1;
constexpr int kCannotChroot = 125;  // the status of a run that could not be given its root

// Where the tool's standard output goes.
enum class Output {
  kFile,      // a file, read afterwards
  kPipe,      // a pipe, read as the tool writes
  kTerminal,  // a pseudo-terminal: the output is what the terminal was sent
  kClosed,    // a pipe whose reader has gone, as `| head -c0` leaves it
};

// The user the tool runs as where an outcome depends on permissions, which
// root passes through: an ordinary user (nobody) when the tests run as root,
// otherwise the user running them. Tests that run as root so need a TMPDIR
// that every user may enter (as /tmp is), for the folders they make there.
struct User {
  unsigned uid;
  unsigned gid;
  bool switched;  // the tests run as root, and the tool as this other user
};
User ordinary_user();

struct RunOptions {
  long file_size_limit = kNoLimit;  // caps every file the tool writes, as a full disk would
  std::vector<std::string> wrapper;  // a command that runs the tool, such as strace
  std::vector<std::string> unset;    // removed from the tool's environment, before `environment` is set
  std::vector<std::pair<std::string, std::string>> environment;  // set for the tool alone
  std::vector<std::string> program;  // runs instead of the tool under test, if not empty
  std::string root;  // a folder to make the root of the file system (with chroot) for the tool
  bool as_ordinary_user = false;  // run the tool as ordinary_user()
  Output output = Output::kFile;
  std::string input;  // what the tool reads on its standard input, in place of the terminal with kTerminal
  int columns = 0;    // kTerminal: the terminal's width, where a program wraps its lines at it (0: none set)
  std::string typed;  // kTerminal, or `terminal`: keys typed at the terminal before the program starts, read as it reads it
  // A controlling terminal beside an output of kFile or kPipe, as a program
  // piped to a log has: its standard input and error. Without it, and
  // without kTerminal, the program has no terminal at all, as a job that
  // cron or a service starts.
  bool terminal = false;
  // Keys typed at the terminal once it shows `shown`, after `then` has run:
  // an answer to a question, given when it is asked. Each answer in turn,
  // once the terminal shows its question after the one before.
  struct Answer {
    std::string shown;
    std::string keys;
    std::function<void()> then = {};
  };
  std::vector<Answer> answers = {};
  // The terminal passes each key as it is typed (raw), as a Windows
  // console's input takes it: Wine reads a Windows program's console from
  // it so, and takes a carriage return for the Enter key only as it is.
  bool raw_terminal = false;
};

// Runs the tool with `args` in `dir`, or in `root` when that is given.
Outcome run_tool(const TempDir& dir, const std::vector<std::string>& args, const RunOptions& options = {});

#ifdef _WIN32
// The tests run as a Windows program, and the tool natively beside them.
// Runs `command_line` as it stands, in `dir`: cmd reads its own quotes,
// which the quoting of run_tool's arguments would change. Only `input`,
// `environment` and an output of kFile or kPipe apply.
Outcome run_command_line(const TempDir& dir, const std::string& command_line, const RunOptions& options = {});
// A Windows program of the build's (a path ending in ".exe") as run_tool
// runs it: where IMGWIDEN_CODE_PAGE names a code page, a copy whose manifest
// asks Windows for that code page; any other program as it is.
std::string in_asked_code_page(const std::string& program);
// Every name under `folder` (links not followed, nor the folders they name),
// by its path from there ("/" between folders), with its file attributes.
std::vector<std::pair<std::string, unsigned long>> entries_under(const std::string& folder);
// True where the tests run under Wine (the cross builds' test presets)
// rather than on Windows.
bool under_wine();
// For what Windows has and Wine lacks (a share, a junction, another
// account): under Wine the test is skipped, in CI too, saying what Wine
// lacks, as the forge's Windows job runs it; on Windows the check is
// IMGWIDEN_SKIP_WITHOUT's, for what the machine lacks.
#define IMGWIDEN_SKIP_WITHOUT_WINDOWS(condition, what, wine_lacks)   \
  do {                                                               \
    if (!(condition)) {                                              \
      if (under_wine()) GTEST_SKIP() << "Wine lacks " << wine_lacks; \
      if (in_ci()) FAIL() << "CI cannot skip: " << what;             \
      GTEST_SKIP() << what;                                          \
    }                                                                \
  } while (false)
#endif

#endif
