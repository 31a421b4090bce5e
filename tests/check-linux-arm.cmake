# What the 32-bit ARM program must be, read from the file itself: one that a
# Raspberry Pi Zero or 1 starts, whose ARM1176 core is an ARMv6 with a VFPv2
# floating-point unit, under a 32-bit Linux (armhf or armel). It is linked
# statically, so the system's floating-point calling convention does not
# matter; what the code asks of the processor does.
#   PROGRAM  the program
#   READELF  readelf (binutils)
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND "${READELF}" -h -A "${PROGRAM}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READELF} cannot read ${PROGRAM}")
endif()
if(NOT headers MATCHES "Class: +ELF32\n" OR NOT headers MATCHES "Machine: +ARM\n")
  # On a line of its own, for the test that hands this check the arm64
  # program: CMake wraps an error's text at about 78 columns, which falls
  # anywhere in it after a path of any length.
  message("refused: no 32-bit ARM program")
  message(FATAL_ERROR "${PROGRAM} is no 32-bit ARM program")
endif()
if(NOT headers MATCHES "Flags: +[^\n]*Version5 EABI")
  message(FATAL_ERROR "${PROGRAM} is not built for the ARM EABI that Linux runs")
endif()
# The architecture its code needs; ARMv6 (v6KZ on the ARM1176) or older.
if(NOT headers MATCHES "Tag_CPU_arch: ([^\n]+)\n")
  message(FATAL_ERROR "${PROGRAM} names no architecture it needs")
endif()
set(architecture "${CMAKE_MATCH_1}")
if(NOT architecture MATCHES "^v(4|4T|5T|5TE|5TEJ|6|6KZ|6K)$")
  message(FATAL_ERROR "${PROGRAM} needs an ARM ${architecture}, newer than a Pi Zero's ARMv6")
endif()
# Floating point it needs, if any: no more than a VFPv2.
if(headers MATCHES "Tag_FP_arch: ([^\n]+)\n" AND NOT CMAKE_MATCH_1 MATCHES "^VFPv[12]$")
  message(FATAL_ERROR "${PROGRAM} needs floating point ${CMAKE_MATCH_1}, more than a Pi Zero's VFPv2")
endif()
message("${PROGRAM} starts on an ARMv6 (a Raspberry Pi Zero or 1): ARM ${architecture}, 32-bit, EABI")
