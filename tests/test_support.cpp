// The test support on POSIX systems: folders, encodings and runs of the
// tool as fork and exec give them.
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// What is left to read of `file`.
std::string rest_of(std::FILE* file) {
  std::string text;
  char block[4096];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  return text;
}

}  // namespace

// Gives an empty string when the command cannot be started, the same as for a command that prints
// nothing; the command's exit status is dropped.
std::string output_of(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    output = rest_of(pipe);
    pclose(pipe);
  }
  return output;
}

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

fs::path native_path(const std::string& path) { return path; }

TempDir::TempDir(const std::string& parent) {
  const char* base = std::getenv("TMPDIR");
  const std::string in = !parent.empty() ? parent : base != nullptr && *base != '\0' ? base : "/tmp";
  std::string pattern = in + "/imgwiden-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> files_under(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string shift_jis(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert to CP932");
  std::string in = utf8;
  // Twice the input length is ample, as a CP932 character takes at most two bytes and its UTF-8
  // form at least one. The unused tail, counted by dst_left, is cut off after the conversion.
  std::string out(in.size() * 2 + 1, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t src_left = in.size();
  std::size_t dst_left = out.size();
  const std::size_t result = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (result == static_cast<std::size_t>(-1)) throw std::runtime_error("not convertible to CP932: " + utf8);
  out.resize(out.size() - dst_left);
  return out;
}

namespace {

// The tool's path must stay the last word: run_once() replaces that word when it needs the copy
// for another user.
std::vector<std::string> tool_command() {
  std::vector<std::string> words;
  if (!emulator().empty()) words.push_back(emulator());
  words.push_back(tool_path());
  return words;
}

// A program (the tool, a folder command), copied where any user may run it:
// the build may lie under a home folder that only its owner may enter.
std::string for_anyone(const std::string& program) {
  static TempDir folder;
  static std::map<std::string, std::string> copies;
  const auto found = copies.find(program);
  if (found != copies.end()) return found->second;
  const std::string path = folder / fs::path(program).filename().string();
  fs::copy_file(program, path, fs::copy_options::overwrite_existing);
  const auto anyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec;
  fs::permissions(folder.path(), anyone);
  fs::permissions(path, anyone);
  return copies[program] = path;
}

}  // namespace

namespace {

bool plain_path(const std::string& path) {
  return !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '-';
  });
}

}  // namespace

std::string preloadable(const std::string& library) {
  const std::string temporary = env_or("TMPDIR", "/tmp");
  static TempDir folder(plain_path(temporary) ? temporary : "/tmp");
  const std::string copy = folder / fs::path(library).filename().string();
  if (!plain_path(copy)) throw std::runtime_error("no folder for " + copy + " that LD_PRELOAD can name");
  if (!file_exists(copy)) fs::copy_file(library, copy);
  return copy;
}

User ordinary_user() {
  if (geteuid() != 0) return {static_cast<unsigned>(getuid()), static_cast<unsigned>(getgid()), false};
  return {65534, 65534, true};  // nobody, nogroup
}

namespace {

// A user namespace is Linux's: elsewhere only root may chroot.
#ifdef __linux__
bool write_proc(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  // The text must go out in a single write, as the kernel takes an ID map in one piece; a short
  // write counts as failure.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

bool become_root_of_a_user_namespace() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  return unshare(CLONE_NEWUSER) == 0 && write_proc("/proc/self/setgroups", "deny") &&
         write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}
#else
bool become_root_of_a_user_namespace() { return false; }
#endif

// Reads what arrives on each of `fds` until the child has ended and nothing
// more comes, and shows `watch` what has come on each so far. Not until end
// of file: helpers an emulator leaves running may hold a pipe or a terminal
// open long after the tool has ended.
std::vector<std::string> drain(const std::vector<int>& fds, pid_t child, int* status,
                               const std::function<void(std::size_t, const std::string&)>& watch) {
  std::vector<std::string> read(fds.size());
  std::vector<bool> open(fds.size(), true);
  bool ended = false;
  for (;;) {
    std::vector<pollfd> ready;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (open[i]) {
        ready.push_back({fds[i], POLLIN, 0});
        which.push_back(i);
      }
    }
    const int events = ready.empty() ? 0 : poll(ready.data(), ready.size(), ended ? 300 : 100);
    bool got_any = false;
    bool hung_up = false;
    for (std::size_t j = 0; events > 0 && j < ready.size(); ++j) {
      if (ready[j].revents & POLLIN) {
        char block[4096];
        const ssize_t got = ::read(ready[j].fd, block, sizeof block);
        if (got > 0) {
          read[which[j]].append(block, static_cast<std::size_t>(got));
          watch(which[j], read[which[j]]);
          got_any = true;
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // End of file, or EIO once a terminal's last writer is gone.
        if (ended) open[which[j]] = false;
        else hung_up = true;
      } else if (ready[j].revents != 0) {
        if (ended) open[which[j]] = false;
        else hung_up = true;
      }
    }
    if (got_any) continue;
    if (ended && (events == 0 || ready.empty() || std::none_of(open.begin(), open.end(), [](bool o) { return o; }))) break;
    if (!ended && waitpid(child, status, WNOHANG) == child) ended = true;
    if (!ended && (hung_up || ready.empty())) {
      // Hung up, with the child still running: wait for it.
      while (waitpid(child, status, 0) < 0 && errno == EINTR) {
      }
      ended = true;
    }
  }
  if (!ended) {
    while (waitpid(child, status, 0) < 0 && errno == EINTR) {
    }
  }
  return read;
}

}  // namespace

namespace {

// One run; `complaint`, where not null, gets what the run wrote on its
// standard error, which then goes nowhere else.
Outcome run_once(const TempDir& dir, const std::vector<std::string>& args, const RunOptions& options,
                 std::FILE* complaint) {
  std::vector<std::string> words = options.wrapper;
  std::vector<std::string> tool = options.program.empty() ? tool_command() : options.program;
  const User user = ordinary_user();
  const bool switch_user = options.as_ordinary_user && user.switched;
  std::error_code error;
  if (switch_user && fs::is_regular_file(tool.back(), error)) tool.back() = for_anyone(tool.back());
  if (switch_user) {
    // The tool's folder is the test's own, in TMPDIR: every folder above it
    // must let the ordinary user in.
    for (fs::path above = fs::path(dir.path()).parent_path(); above != above.root_path(); above = above.parent_path()) {
      if ((fs::status(above).permissions() & fs::perms::others_exec) == fs::perms::none) {
        throw std::runtime_error("the tool is to run as user " + std::to_string(user.uid) + ", who may not enter " +
                                 above.string() + ": run the tests with a TMPDIR that every user may enter");
      }
    }
  }
  words.insert(words.end(), tool.begin(), tool.end());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The tool's end of its standard output, and the test's.
  int tool_end = -1;
  int test_end = -1;
  std::FILE* file = nullptr;
  // The pseudo-terminal the tool has for its controlling terminal, if any:
  // the test's end of it, and its name.
  int terminal_end = -1;
  std::string terminal;
  const bool has_terminal = options.output == Output::kTerminal || options.terminal;
  if (has_terminal) {
    terminal_end = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal_end < 0 || grantpt(terminal_end) != 0 || unlockpt(terminal_end) != 0 ||
        ptsname(terminal_end) == nullptr) {
      throw std::runtime_error("no pseudo-terminal");
    }
    terminal = ptsname(terminal_end);
    if (options.raw_terminal) {
      termios mode{};
      if (tcgetattr(terminal_end, &mode) != 0) throw std::runtime_error("cannot read the pseudo-terminal's mode");
      cfmakeraw(&mode);
      if (tcsetattr(terminal_end, TCSANOW, &mode) != 0) throw std::runtime_error("cannot make the pseudo-terminal raw");
    }
    if (options.columns > 0) {
      winsize size{};
      size.ws_row = 50;
      size.ws_col = static_cast<unsigned short>(options.columns);
      if (ioctl(terminal_end, TIOCSWINSZ, &size) != 0) throw std::runtime_error("cannot size the pseudo-terminal");
    }
    // Kept by the terminal until the program reads them, as keys typed ahead are.
    if (!options.typed.empty() &&
        write(terminal_end, options.typed.data(), options.typed.size()) != static_cast<ssize_t>(options.typed.size())) {
      throw std::runtime_error("cannot type at the pseudo-terminal");
    }
  }
  switch (options.output) {
    case Output::kFile:
      file = std::tmpfile();
      if (file == nullptr) throw std::runtime_error("tmpfile failed");
      tool_end = fileno(file);
      break;
    case Output::kPipe: {
      int ends[2];
      if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
      test_end = ends[0];
      tool_end = ends[1];
      break;
    }
    case Output::kTerminal:
      test_end = terminal_end;
      terminal_end = -1;
      break;
    case Output::kClosed: {
      int ends[2];
      if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
      close(ends[0]);
      tool_end = ends[1];
      break;
    }
  }
  std::FILE* input = nullptr;
  if (!options.input.empty()) {
    input = std::tmpfile();
    if (input == nullptr || std::fwrite(options.input.data(), 1, options.input.size(), input) != options.input.size() ||
        std::fflush(input) != 0 || std::fseek(input, 0, SEEK_SET) != 0) {
      throw std::runtime_error("cannot write the tool's input");
    }
  }
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!options.root.empty()) {
      // Without root, a user namespace of its own gives the child the right
      // to chroot.
      if (geteuid() != 0 && !become_root_of_a_user_namespace()) _exit(kCannotChroot);
      if (chroot(options.root.c_str()) != 0) _exit(kCannotChroot);
    }
    if (chdir(options.root.empty() ? dir.path().c_str() : "/") != 0) _exit(126);
    for (const std::string& name : options.unset) unsetenv(name.c_str());
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    if (options.file_size_limit != kNoLimit) {
      // Past the limit a write then fails with EFBIG instead of killing the tool.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (switch_user && (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)) _exit(126);
    // A session of its own, so that the terminal the tests were started from
    // is never the tool's: it has the pseudo-terminal for its controlling
    // terminal, or none at all.
    if (setsid() < 0) _exit(126);
    if (has_terminal) {
      if (test_end >= 0 && options.output == Output::kTerminal) close(test_end);
      if (terminal_end >= 0) close(terminal_end);
      const int controlling = open(terminal.c_str(), O_RDWR);
      if (controlling < 0 || dup2(controlling, STDIN_FILENO) < 0 || dup2(controlling, STDERR_FILENO) < 0) _exit(126);
      if (options.output == Output::kTerminal) tool_end = controlling;
      else if (controlling > STDERR_FILENO) close(controlling);
    }
    if (options.output != Output::kTerminal && test_end >= 0) close(test_end);
    if (dup2(tool_end, STDOUT_FILENO) < 0) _exit(126);
    if (tool_end > STDERR_FILENO) close(tool_end);
    if (input != nullptr) {
      if (dup2(fileno(input), STDIN_FILENO) < 0) _exit(126);
      if (fileno(input) > STDERR_FILENO) close(fileno(input));
    }
    if (complaint != nullptr) {
      if (dup2(fileno(complaint), STDERR_FILENO) < 0) _exit(126);
      if (fileno(complaint) > STDERR_FILENO) close(fileno(complaint));
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  std::string output;
  std::string shown;
  if (file == nullptr && tool_end >= 0) close(tool_end);
  std::vector<int> ends;
  if (test_end >= 0) ends.push_back(test_end);
  if (terminal_end >= 0) ends.push_back(terminal_end);
  // The terminal's bytes: the test's end of it, whether it is the output
  // or stands beside it.
  const int screen = options.output == Output::kTerminal ? test_end : terminal_end;
  std::size_t answered = 0;        // how many of the answers are typed
  std::size_t asked_after = 0;     // where on the terminal the next question is looked for
  const auto watch = [&](std::size_t which, const std::string& so_far) {
    if (ends[which] != screen) return;
    while (answered < options.answers.size()) {
      const RunOptions::Answer& answer = options.answers[answered];
      const std::size_t at = so_far.find(answer.shown, asked_after);
      if (at == std::string::npos) return;
      ++answered;
      asked_after = at + answer.shown.size();
      if (answer.then) answer.then();
      if (write(screen, answer.keys.data(), answer.keys.size()) != static_cast<ssize_t>(answer.keys.size())) {
        throw std::runtime_error("cannot type at the pseudo-terminal");
      }
    }
  };
  std::vector<std::string> read = drain(ends, pid, &status, watch);
  if (test_end >= 0) {
    output = read[0];
    close(test_end);
  }
  if (terminal_end >= 0) {
    shown = read.back();
    close(terminal_end);
  }
  if (file != nullptr) {
    std::rewind(file);
    output = rest_of(file);
    std::fclose(file);
  }
  if (input != nullptr) std::fclose(input);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1, shown};
}

// What a folder holds, each file by its bytes; none where it cannot all be
// read.
std::optional<std::map<std::string, Bytes>> holdings(const std::string& folder) {
  std::map<std::string, Bytes> held;
  std::error_code error;
  try {
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file(error)) held[it->path().string()] = read_file(it->path().string());
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (error) return std::nullopt;
  return held;
}

}  // namespace

Outcome run_tool(const TempDir& dir, const std::vector<std::string>& args, const RunOptions& options) {
  // Wine draws a Windows program's console on the terminal only where its
  // standard error is the terminal too.
  if (!runs_windows_program() || options.output == Output::kTerminal || options.terminal) {
    return run_once(dir, args, options, nullptr);
  }
  // The program's only status 1 comes after the write-failure message: a
  // run under Wine that ends so having printed nothing was ended by Wine.
  // What Wine said then is shown, for whoever reads the failure.
  // Now and then (once in a fresh Debian's run of some thousand, never
  // here) Wine so ends a run before the program has begun, saying nothing,
  // with the run's folder as it was. Only such a run, which no program of
  // these ever makes (each says why it ends with 1), is started again.
  const auto before = holdings(dir.path());
  Outcome outcome;
  std::string said;
  for (int tries = 1;; ++tries) {
    std::FILE* complaint = std::tmpfile();
    if (complaint == nullptr) throw std::runtime_error("tmpfile failed");
    outcome = run_once(dir, args, options, complaint);
    std::rewind(complaint);
    said = rest_of(complaint);
    std::fclose(complaint);
    const bool nothing_began = outcome.status == 1 && outcome.output.empty() && said.empty() && before &&
                               holdings(dir.path()) == before;
    if (!nothing_began || tries == 3) break;
    std::fprintf(stderr, "%s ended the run with status 1, before the program had printed or changed anything, "
                 "and said nothing: started again\n", emulator().c_str());
  }
  if (outcome.status == 1 && outcome.output.empty()) {
    std::fprintf(stderr, "%s ended the run with status 1 before the program printed anything; it said: %s\n",
                 emulator().c_str(), said.empty() ? "nothing" : said.c_str());
  } else {
    std::fputs(said.c_str(), stderr);
  }
  return outcome;
}
