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
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

Bytes source_image() {
  Bytes image(153008);
  std::uint32_t state = 0x9E3779B9u;
  for (std::size_t i = 0; i < image.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    image[i] = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

Bytes expected_widened(const Bytes& source) {
  Bytes image = source;
  const Bytes disk_size = {0xB0, 0xBB, 0x02, 0x00};  // 179120
  std::copy(disk_size.begin(), disk_size.end(), image.begin() + 0x1C);

  // Cylinders 35 to 40: the head-0 entry, then a zero head-1 entry.
  const Bytes table = {
      0xB0, 0x55, 0x02, 0x00, 0, 0, 0, 0,  // 153008
      0xB0, 0x66, 0x02, 0x00, 0, 0, 0, 0,  // 157360
      0xB0, 0x77, 0x02, 0x00, 0, 0, 0, 0,  // 161712
      0xB0, 0x88, 0x02, 0x00, 0, 0, 0, 0,  // 166064
      0xB0, 0x99, 0x02, 0x00, 0, 0, 0, 0,  // 170416
      0xB0, 0xAA, 0x02, 0x00, 0, 0, 0, 0,  // 174768
  };
  std::copy(table.begin(), table.end(), image.begin() + 0x138);

  for (int cylinder = 35; cylinder <= 40; ++cylinder) {
    for (int sector = 1; sector <= 16; ++sector) {
      const Bytes header = {static_cast<std::uint8_t>(cylinder), 0, static_cast<std::uint8_t>(sector),
                            1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
      image.insert(image.end(), header.begin(), header.end());
      image.insert(image.end(), 256, 0xFF);
    }
  }
  image[153024] = 0x02;
  image[153025] = 0xCB;
  return image;
}

std::uint32_t le32(const Bytes& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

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

std::string output_of(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    output = rest_of(pipe);
    pclose(pipe);
  }
  return output;
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

namespace {

void dump_row(std::ostringstream& out, const char* label, const Bytes& bytes, std::size_t from) {
  char line[128];
  std::snprintf(line, sizeof line, "%s %08zx:", label, from);
  out << line;
  for (std::size_t i = from; i < from + 16 && i < bytes.size(); ++i) {
    std::snprintf(line, sizeof line, " %02x", bytes[i]);
    out << line;
  }
  out << '\n';
}

}  // namespace

::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (mismatch.first == actual.end() && mismatch.second == expected.end()) {
    return ::testing::AssertionSuccess();
  }
  const std::size_t at = static_cast<std::size_t>(mismatch.first - actual.begin());
  std::ostringstream out;
  out << "sizes " << actual.size() << " (actual) and " << expected.size()
      << " (expected); first difference at offset " << at << "\n";
  const std::size_t start = (at / 16) * 16;
  for (std::size_t row = start >= 32 ? start - 32 : 0; row <= start + 32; row += 16) {
    dump_row(out, "actual  ", actual, row);
    dump_row(out, "expected", expected, row);
  }
  return ::testing::AssertionFailure() << out.str();
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/imgwiden-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string shift_jis(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert to CP932");
  std::string in = utf8;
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

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::vector<std::string> tool_command() {
  std::vector<std::string> words;
  if (!emulator().empty()) words.push_back(emulator());
  words.push_back(tool_path());
  return words;
}

// The tool, copied where any user may run it: the build may lie under a
// home folder that only its owner may enter.
std::string tool_for_anyone() {
  static TempDir folder;
  static const std::string copy = [] {
    const std::string path = folder / fs::path(tool_path()).filename().string();
    fs::copy_file(tool_path(), path, fs::copy_options::overwrite_existing);
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
  }();
  return copy;
}

}  // namespace

User ordinary_user() {
  if (geteuid() != 0) return {static_cast<unsigned>(getuid()), static_cast<unsigned>(getgid()), false};
  return {65534, 65534, true};  // nobody, nogroup
}

std::string tool_path() { return env_or("IMGWIDEN_TOOL", IMGWIDEN_TOOL); }
std::string emulator() { return env_or("IMGWIDEN_EMULATOR", ""); }
bool in_ci() { return env_or("CI", "") == "true"; }

bool runs_windows_program() {
  const std::string program = tool_path();
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

std::string message(const std::string& utf8) {
  const std::string text = shift_jis(utf8);
  if (!runs_windows_program()) return text;
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

const std::string kTitleAndUsageText = " 66のワープロに、35-40番トラックを追加します。Ver.1.0\n\n"
                                       " 使い方: imgwiden.exe [66のワープロのファイル.d88]　\n";
const std::string kWrongSizeText = "ファイルサイズが、153008　バイトではないので、処理を中止しました\n";
const std::string kBackedUpText = "ファイルをバックアップしました。\n";
const std::string kDoneText = "35-40番トラックを追加しました。";
std::string open_failed(const std::string& path) { return " '" + path + "' ファイルのオープンに失敗しました。\n"; }
std::string write_failed(const std::string& path) { return " '" + path + "' ファイルの書き込みに失敗しました。\n"; }

std::string open_failed_with_bytes(const std::string& path_bytes) {
  std::string text = message(open_failed("%s"));
  return text.replace(text.find("%s"), 2, path_bytes);
}

namespace {

bool write_proc(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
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

// Reads what arrives on `fd` until the child has ended and nothing more comes.
// Not until end of file: helpers an emulator leaves running may hold a pipe
// or a terminal open long after the tool has ended.
std::string drain(int fd, pid_t child, int* status) {
  std::string output;
  bool ended = false;
  for (;;) {
    pollfd ready = {fd, POLLIN, 0};
    const int events = poll(&ready, 1, ended ? 300 : 100);
    if (events > 0) {
      char block[4096];
      const ssize_t got = read(fd, block, sizeof block);
      if (got > 0) {
        output.append(block, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (ended) break;  // end of file, or EIO once a terminal's last writer is gone
    } else if (events == 0 && ended) {
      break;
    }
    if (!ended && waitpid(child, status, WNOHANG) == child) ended = true;
    if (!ended && events != 0 && !(ready.revents & POLLIN)) {
      // Hung up, with the child still running: wait for it.
      while (waitpid(child, status, 0) < 0 && errno == EINTR) {
      }
      ended = true;
    }
  }
  return output;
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
  if (switch_user && options.program.empty()) tool.back() = tool_for_anyone();
  words.insert(words.end(), tool.begin(), tool.end());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The tool's end of its standard output, and the test's.
  int tool_end = -1;
  int test_end = -1;
  std::FILE* file = nullptr;
  std::string terminal;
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
      test_end = posix_openpt(O_RDWR | O_NOCTTY);
      if (test_end < 0 || grantpt(test_end) != 0 || unlockpt(test_end) != 0 || ptsname(test_end) == nullptr) {
        throw std::runtime_error("no pseudo-terminal");
      }
      terminal = ptsname(test_end);
      if (options.columns > 0) {
        winsize size{};
        size.ws_row = 50;
        size.ws_col = static_cast<unsigned short>(options.columns);
        if (ioctl(test_end, TIOCSWINSZ, &size) != 0) throw std::runtime_error("cannot size the pseudo-terminal");
      }
      // Kept by the terminal until the program reads them, as keys typed ahead are.
      if (!options.typed.empty() &&
          write(test_end, options.typed.data(), options.typed.size()) != static_cast<ssize_t>(options.typed.size())) {
        throw std::runtime_error("cannot type at the pseudo-terminal");
      }
      break;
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
    if (options.output == Output::kTerminal) {
      // A session of its own, with the terminal as its controlling terminal
      // and as all three standard streams, as in a terminal window.
      close(test_end);
      if (setsid() < 0) _exit(126);
      tool_end = open(terminal.c_str(), O_RDWR);
      if (tool_end < 0 || dup2(tool_end, STDIN_FILENO) < 0 || dup2(tool_end, STDERR_FILENO) < 0) _exit(126);
    } else if (test_end >= 0) {
      close(test_end);
    }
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
  if (file != nullptr) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::rewind(file);
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) output.append(block, got);
    std::fclose(file);
  } else {
    if (tool_end >= 0) close(tool_end);
    output = drain(test_end, pid, &status);
    close(test_end);
  }
  if (input != nullptr) std::fclose(input);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

Outcome run_tool(const TempDir& dir, const std::vector<std::string>& args, const RunOptions& options) {
  if (!runs_windows_program() || options.output == Output::kTerminal) return run_once(dir, args, options, nullptr);
  // The program's only status 1 comes after the write-failure message: a
  // run under Wine that ends so having printed nothing was ended by Wine.
  // What Wine said then is shown, for whoever reads the failure.
  std::FILE* complaint = std::tmpfile();
  if (complaint == nullptr) throw std::runtime_error("tmpfile failed");
  const Outcome outcome = run_once(dir, args, options, complaint);
  std::rewind(complaint);
  const std::string said = rest_of(complaint);
  std::fclose(complaint);
  if (outcome.status == 1 && outcome.output.empty()) {
    std::fprintf(stderr, "%s ended the run with status 1 before the program printed anything; it said: %s\n",
                 emulator().c_str(), said.empty() ? "nothing" : said.c_str());
  } else {
    std::fputs(said.c_str(), stderr);
  }
  return outcome;
}

ScriptPackage::ScriptPackage() {
  const std::string program = bin_ / "imgwiden";
  if (emulator().empty()) {
    fs::copy_file(tool_path(), program);
  } else {
    std::ofstream wrapper(program);
    const auto quoted = [](std::string text) {
      for (std::size_t at = 0; (at = text.find('\'', at)) != std::string::npos; at += 4) text.replace(at, 1, "'\\''");
      return "'" + text + "'";
    };
    wrapper << "#!/bin/sh\nexec " << quoted(emulator()) << " " << quoted(tool_path()) << " \"$@\"\n";
  }
  fs::permissions(program, fs::perms::owner_all);
  for (const char* name : {"widen.sh", "put-back.sh"}) {
    fs::copy_file(std::string(IMGWIDEN_SOURCE_DIR) + "/src/" + name, bin_ / name);
    fs::permissions(bin_ / name, fs::perms::owner_all);
  }
}
