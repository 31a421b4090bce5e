# A test that stands for a check this machine cannot make. It is skipped
# here, but CI, which must run every check, fails.
cmake_minimum_required(VERSION 3.16)
if("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "CI cannot skip: ${REASON}")
endif()
message("skipped: ${REASON}")
