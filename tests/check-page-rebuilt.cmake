# Puts the page together twice more with the build's own command, each time
# into a folder of its own, and compares both with the page the build made:
# the bundler, the minifier and the hashes must give the same bytes every
# time, or no two builds of a release agree.
#   ASSEMBLE  the build's command, without --output
#   BUILT     the page the build made
#   WORK_DIR  a folder of the test's own
cmake_minimum_required(VERSION 3.19)
file(REMOVE_RECURSE "${WORK_DIR}")
foreach(run first second)
  file(MAKE_DIRECTORY "${WORK_DIR}/${run}")
  execute_process(COMMAND ${ASSEMBLE} --output "${WORK_DIR}/${run}/index.html" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the page could not be put together again (${run})")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${BUILT}" "${WORK_DIR}/${run}/index.html"
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "the page put together again (${run}) differs from the build's: ${WORK_DIR}/${run}/index.html")
  endif()
endforeach()
message(STATUS "the page put together twice more: the same bytes as the build's")
