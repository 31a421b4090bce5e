# How the program is linked, by IMGWIDEN_STATIC_RUNTIME and one decision per
# kind of toolchain: imgwiden_compile_options and imgwiden_link_options for
# the program, and imgwiden_fully_static where it links no library at all.
set(imgwiden_compile_options "")
set(imgwiden_link_options "")
set(imgwiden_fully_static OFF)
if(NOT IMGWIDEN_STATIC_RUNTIME)
  # Every runtime as a shared library.
elseif(imgwiden_msvc_abi)
  # MSVC, clang-cl, or clang targeting the MSVC ABI: the C and C++ runtime
  # built in (/MT), so no VCRUNTIME140.dll is needed.
  set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
elseif(MINGW)
  # Nothing but Windows' own DLLs: a missing libstdc++-6.dll or
  # libgcc_s_seh-1.dll is what stops a copied .exe from starting.
  set(imgwiden_link_options -static)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # No library at all: one file that runs on any distribution of its
  # architecture, whatever its C library's version. Position-independent
  # where the toolchain can link it so (GCC 8 and glibc 2.27 on), so that the
  # kernel loads it at a random address, as it does every dynamic program.
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("int main() { return 0; }" IMGWIDEN_HAS_STATIC_PIE)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(IMGWIDEN_HAS_STATIC_PIE)
    set(imgwiden_compile_options -fPIE)
    set(imgwiden_link_options -static-pie)
    # Relocations packed (DT_RELR: binutils 2.38), which the program's own
    # start-up code applies where the C library has it (glibc 2.36): a third
    # of a run's instructions went on relocating itself one entry at a time.
    # A linker that does not pack for this architecture (binutils 2.40 on
    # arm64) links all the same, and only warns that it ignored the option.
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie -Wl,-z,pack-relative-relocs)
    check_cxx_source_compiles("
      #include <cstdio>
      #if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 36)
      #error the C library applies no packed relocations in a static program
      #endif
      int main() { return std::puts(\"\"); }" IMGWIDEN_HAS_PACKED_RELOCATIONS FAIL_REGEX "pack-relative-relocs ignored")
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(IMGWIDEN_HAS_PACKED_RELOCATIONS)
      list(APPEND imgwiden_link_options -Wl,-z,pack-relative-relocs)
    endif()
  else()
    message(STATUS "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} cannot link -static-pie: imgwiden is "
                   "linked -static, at a fixed address")
    set(imgwiden_link_options -static)
  endif()
  set(imgwiden_fully_static ON)
elseif(EMSCRIPTEN)
  # A web page: the module carries all it needs.
elseif(APPLE)
  message(STATUS "macOS has no static C library: imgwiden links the system's libraries")
else()
  set(imgwiden_link_options -static-libstdc++ -static-libgcc)
endif()
