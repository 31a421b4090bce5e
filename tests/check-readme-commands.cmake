# Runs the README's commands that build the program and its packages, as they
# stand there, in a fresh copy of the source tree, as a newcomer would. The
# README's first code block must build the tool and widen the sample, with
# the backup and completion messages; each other fenced line that starts
# with "cmake" must succeed. A line whose compiler this machine lacks says so
# and is passed over, except in CI.
#   SOURCE_DIR  the source tree
#   WORK_DIR    a folder to copy it into; emptied first
cmake_minimum_required(VERSION 3.16)
file(READ "${SOURCE_DIR}/README.md" readme)
if(NOT readme MATCHES "\n```([a-z]*)\n([^`]*)\n```")
  message(FATAL_ERROR "README.md has no code block")
endif()
set(language "${CMAKE_MATCH_1}")
set(first "${CMAKE_MATCH_2}")
if(NOT language STREQUAL "sh" OR first MATCHES "\n")
  message(FATAL_ERROR "README.md's first code block is not the one command that builds the tool and widens the "
                      "sample:\n${first}")
endif()

# Every line of every sh block that builds something.
string(REGEX MATCHALL "\n```sh\n[^`]*\n```" blocks "${readme}")
set(others "")
foreach(block IN LISTS blocks)
  string(REPLACE "\n" ";" lines "${block}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(npm ci( --omit=dev)? && )?cmake " AND NOT line STREQUAL first)
      list(APPEND others "${line}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES others)

# Everything but what builds and tests leave in the tree.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*" "${SOURCE_DIR}/.*")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(build.*|\\.git|node_modules|bench/out|\\.|\\.\\.)$")
    file(COPY "${SOURCE_DIR}/${entry}" DESTINATION "${WORK_DIR}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}/bench/out")

# Runs a command in the fresh copy; fails with what it printed, or sets
# `output` to its standard output and `seconds` to how long it took.
function(run_in_copy command)
  string(TIMESTAMP start "%s")
  execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY "${WORK_DIR}" OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors RESULT_VARIABLE failed)
  string(TIMESTAMP end "%s")
  if(failed)
    message(FATAL_ERROR "\"${command}\" failed (${failed}):\n${output}\n${errors}")
  endif()
  math(EXPR seconds "${end} - ${start}")
  set(output "${output}" PARENT_SCOPE)
  set(seconds ${seconds} PARENT_SCOPE)
endfunction()

message("README.md's first command:\n${first}")
run_in_copy("${first}")
# Captured, the messages are Shift-JIS.
foreach(text "ファイルをバックアップしました。" "35-40番トラックを追加しました。")
  file(WRITE "${WORK_DIR}/expected.txt" "${text}")
  execute_process(COMMAND iconv -f UTF-8 -t CP932 "${WORK_DIR}/expected.txt" OUTPUT_VARIABLE bytes
                  RESULT_VARIABLE failed)
  string(FIND "${output}" "${bytes}" at)
  if(failed OR at EQUAL -1)
    message(FATAL_ERROR "the output lacks \"${text}\":\n${output}")
  endif()
endforeach()
file(SIZE "${WORK_DIR}/build/disk.d88" size)
if(NOT size EQUAL 179120)
  message(FATAL_ERROR "build/disk.d88 is ${size} bytes, not the 179120 of a widened image")
endif()
message("the first command widened the sample in ${seconds} s: build/disk.d88 is 179120 bytes")

foreach(line IN LISTS others)
  set(compiler "")
  if(line MATCHES "--preset mingw-x86")
    set(compiler i686-w64-mingw32-g++)
  elseif(line MATCHES "--preset mingw")
    set(compiler x86_64-w64-mingw32-g++)
  elseif(line MATCHES "--preset linux-arm64")
    set(compiler aarch64-linux-gnu-g++)
  elseif(line MATCHES "--preset linux-arm")
    set(compiler arm-linux-gnueabi-g++)
  elseif(line MATCHES "--preset web")
    set(compiler emcc)
  endif()
  if(compiler)
    find_program(found_${compiler} ${compiler})
    if(NOT found_${compiler})
      if("$ENV{CI}" STREQUAL "true")
        message(FATAL_ERROR "CI cannot skip: \"${line}\" needs ${compiler}")
      endif()
      message("passed over, for this machine lacks ${compiler}: ${line}")
      continue()
    endif()
  endif()
  run_in_copy("${line}")
  message("${seconds} s: ${line}")
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
