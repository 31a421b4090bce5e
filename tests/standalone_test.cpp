// A Linux binary that stands alone: it names no shared library nor a loader,
// it is loaded at a random address like any other program, and it
// widens an image in a root that holds nothing but itself and the image (and,
// for another architecture, the emulator that runs it).
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class CliStandalone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (runs_windows_program()) GTEST_SKIP() << "the Windows program is checked for its DLLs instead";
    if (!IMGWIDEN_FULLY_STATIC) GTEST_SKIP() << "this build links dynamically by choice";
  }
};

// A program named on the command line, as the shell would find it.
fs::path on_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  std::istringstream folders(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (fs::exists(fs::path(folder) / program)) return fs::path(folder) / program;
  }
  return program;
}

// Position-independent, so that the kernel loads it at a random address, yet
// with no loader to find and no library to load. The 32-bit ARM program is
// the one exception: Debian's C library for it has no start-up code for a
// static position-independent program, so it is loaded at a fixed address.
TEST_F(CliStandalone, IsPositionIndependentAndNamesNoSharedLibrary) {
  const std::string file = output_of("readelf -h " + shell_quoted(tool_path()) + " 2>&1");
  ASSERT_NE(file.find("Type:"), std::string::npos) << "readelf (binutils) is needed: " << file;
  const bool arm32 = file.find("Machine:                           ARM") != std::string::npos;
  EXPECT_NE(file.find(arm32 ? "EXEC (" : "DYN ("), std::string::npos)
      << (arm32 ? "not the static program the 32-bit ARM toolchain links:\n" : "loaded at a fixed address:\n") << file;
  const std::string dynamic = output_of("readelf -d " + shell_quoted(tool_path()) + " 2>&1");
  EXPECT_EQ(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
  const std::string segments = output_of("readelf -l " + shell_quoted(tool_path()) + " 2>&1");
  EXPECT_EQ(segments.find("INTERP"), std::string::npos) << "names a program loader:\n" << segments;
}

// The oldest kernel the README names for each architecture is the one the C
// library was built for, as its note in the program says; packing the
// relocations, which the program applies itself, must not raise it.
TEST_F(CliStandalone, AsksForNoNewerKernelThanTheReadmeNames) {
  const std::string header = output_of("readelf -h " + shell_quoted(tool_path()) + " 2>&1");
  const std::string notes = output_of("readelf -n " + shell_quoted(tool_path()) + " 2>&1");
  const std::string oldest = header.find("X86-64") != std::string::npos    ? "3.2.0"
                             : header.find("AArch64") != std::string::npos ? "3.7.0"
                             : header.find("ARM") != std::string::npos     ? "3.2.0"
                                                                           : "";
  ASSERT_FALSE(oldest.empty()) << "an architecture the README names no kernel for:\n" << header;
  EXPECT_NE(notes.find("OS: Linux, ABI: " + oldest), std::string::npos) << notes;
}

// Named from the root folder too, as in a container with its images at "/":
// the folder to sync is "/" itself.
class CliStandaloneInRoot : public CliStandalone, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliStandaloneInRoot, WidensAnImageInAnEmptyRoot) {
  TempDir root;
  fs::copy_file(tool_path(), root / "imgwiden");
  RunOptions alone;
  alone.root = root.path();
  alone.program = {"/imgwiden", GetParam()};
  if (!emulator().empty()) {
    // A user-mode emulator, itself linked statically, goes in beside it.
    fs::copy_file(on_path(emulator()), root / "emulator");
    alone.program.insert(alone.program.begin(), "/emulator");
  }
  const Bytes source = source_image();
  write_file(root / "disk.d88", source);
  const Outcome run = run_tool(root, {}, alone);
  IMGWIDEN_SKIP_WITHOUT(run.status != kCannotChroot, "an empty root needs root, or user namespaces (unshare)");
  EXPECT_EQ(run.output, message(kBackedUpText + kDoneText));
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(SameBytes(read_file(root / "disk.d88"), expected_widened(source)));
  EXPECT_TRUE(SameBytes(read_file(root / "disk.d88.bak"), source));
}

// Whatever the working folder, the folder of "/disk.d88" is "/": that is the
// one opened and synced, so that the backup's name is on the medium.
TEST_F(CliStandalone, SyncsTheRootFolderForAnImageNamedFromItWhereverItRuns) {
  IMGWIDEN_SKIP_WITHOUT(std::system("strace -V >/dev/null 2>&1") == 0, "tracing the run needs strace");
  TempDir root;
  TempDir logs;
  fs::copy_file(tool_path(), root / "imgwiden");
  fs::create_directory(root / "elsewhere");
  write_file(root / "disk.d88", source_image());
  RunOptions traced;
  // unshare gives the run its root and its working folder, under strace,
  // which runs outside that root; without root, in a user namespace.
  traced.program = {"strace", "-f", "-o", logs / "trace", "-e", "trace=openat,fsync", "unshare"};
  if (geteuid() != 0) traced.program.push_back("-r");
  traced.program.insert(traced.program.end(), {"--root=" + root.path(), "--wd=/elsewhere"});
  if (!emulator().empty()) {
    fs::copy_file(on_path(emulator()), root / "emulator");
    traced.program.push_back("/emulator");
  }
  traced.program.insert(traced.program.end(), {"/imgwiden", "/disk.d88"});
  const Outcome run = run_tool(root, {}, traced);
  IMGWIDEN_SKIP_WITHOUT(file_exists(root / "disk.d88.bak") || run.status == 0,
                        "a root of its own needs root, or user namespaces (unshare -r)");
  EXPECT_EQ(run.output, message(kBackedUpText + kDoneText));

  const Bytes bytes = read_file(logs / "trace");
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::string line;
  std::string root_folder;  // the descriptor "/" was opened on
  bool synced = false;
  while (std::getline(lines, line)) {
    const auto result = line.rfind(" = ");
    if (result == std::string::npos) continue;
    const bool opens_folder = line.find("openat(") != std::string::npos && line.find("O_DIRECTORY") != std::string::npos;
    EXPECT_FALSE(opens_folder && line.find("\".\"") != std::string::npos) << "the working folder is synced: " << line;
    if (opens_folder && line.find("openat(AT_FDCWD, \"/\",") != std::string::npos) {
      root_folder = line.substr(result + 3);
    } else if (!root_folder.empty() && line.find("fsync(" + root_folder + ")") != std::string::npos) {
      synced = line.substr(result + 3) == "0";
    }
  }
  EXPECT_TRUE(synced) << "\"/\" is never opened and synced:\n" << std::string(bytes.begin(), bytes.end());
}

INSTANTIATE_TEST_SUITE_P(Named, CliStandaloneInRoot, ::testing::Values("disk.d88", "/disk.d88"),
                         [](const auto& info) { return std::string(info.param[0] == '/' ? "FromTheRoot" : "Relative"); });

}  // namespace
