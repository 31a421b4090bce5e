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
// with no loader to find and no library to load.
TEST_F(CliStandalone, IsPositionIndependentAndNamesNoSharedLibrary) {
  const std::string file = output_of("readelf -h '" + tool_path() + "' 2>&1");
  ASSERT_NE(file.find("Type:"), std::string::npos) << "readelf (binutils) is needed: " << file;
  EXPECT_NE(file.find("DYN ("), std::string::npos)
      << "loaded at a fixed address:\n" << file;
  const std::string dynamic = output_of("readelf -d '" + tool_path() + "' 2>&1");
  EXPECT_EQ(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
  const std::string segments = output_of("readelf -l '" + tool_path() + "' 2>&1");
  EXPECT_EQ(segments.find("INTERP"), std::string::npos) << "names a program loader:\n" << segments;
}

// The oldest kernel the README names for each architecture is the one the C
// library was built for, as its note in the program says; packing the
// relocations, which the program applies itself, must not raise it.
TEST_F(CliStandalone, AsksForNoNewerKernelThanTheReadmeNames) {
  const std::string header = output_of("readelf -h '" + tool_path() + "' 2>&1");
  const std::string notes = output_of("readelf -n '" + tool_path() + "' 2>&1");
  const std::string oldest = header.find("X86-64") != std::string::npos    ? "3.2.0"
                             : header.find("AArch64") != std::string::npos ? "3.7.0"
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

INSTANTIATE_TEST_SUITE_P(Named, CliStandaloneInRoot, ::testing::Values("disk.d88", "/disk.d88"),
                         [](const auto& info) { return std::string(info.param[0] == '/' ? "FromTheRoot" : "Relative"); });

}  // namespace
