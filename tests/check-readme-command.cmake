# Runs the README's first command, as it stands there, on a fresh copy of the
# source tree, as a newcomer would: it must build the tool and widen the
# sample, with the backup and completion messages.
#   SOURCE_DIR  the source tree
#   WORK_DIR    a folder to copy it into; emptied first
cmake_minimum_required(VERSION 3.16)
file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "\n## Build and run" section)
if(section EQUAL -1)
  message(FATAL_ERROR "README.md has no section \"Build and run\"")
endif()
string(SUBSTRING "${readme}" ${section} -1 readme)
if(NOT readme MATCHES "\n```sh\n([^`]*)\n```")
  message(FATAL_ERROR "README.md's \"Build and run\" has no sh block")
endif()
set(command "${CMAKE_MATCH_1}")
message("README.md's first command:\n${command}")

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

execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY "${WORK_DIR}" OUTPUT_VARIABLE output
                ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the command failed (${failed}):\n${output}\n${errors}")
endif()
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
file(REMOVE_RECURSE "${WORK_DIR}")
message("the first command widened the sample: build/disk.d88 is 179120 bytes")
