# Puts the page and the site together twice more with the build's own
# command, each time into a folder of its own, and compares both with what
# the build made: the bundler, the minifier, the icons' drawing and the
# hashes must give the same bytes every time, or no two builds of a release
# agree.
#   ASSEMBLE    the build's command, without --output and --site
#   BUILT       the build's folder, with index.html and site/
#   SITE_FILES  the site's files, as the build lists them
#   WORK_DIR    a folder of the test's own
cmake_minimum_required(VERSION 3.19)
file(REMOVE_RECURSE "${WORK_DIR}")
foreach(run first second)
  file(MAKE_DIRECTORY "${WORK_DIR}/${run}")
  execute_process(COMMAND ${ASSEMBLE} --output "${WORK_DIR}/${run}/index.html" --site "${WORK_DIR}/${run}/site"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the page could not be put together again (${run})")
  endif()
  set(files index.html)
  foreach(file IN LISTS SITE_FILES)
    list(APPEND files "site/${file}")
  endforeach()
  foreach(file IN LISTS files)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${BUILT}/${file}" "${WORK_DIR}/${run}/${file}"
                    RESULT_VARIABLE differs)
    if(differs)
      message(FATAL_ERROR "put together again (${run}), ${WORK_DIR}/${run}/${file} differs from the build's")
    endif()
  endforeach()
endforeach()
message(STATUS "the page and the site put together twice more: the same bytes as the build's")
