# Read by cpack, twice: as the project's config file before it packs, and as
# a post-build script once the package is made. The same commit must give the
# same archives, bit for bit, whenever and wherever it is built.
if(NOT DEFINED CPACK_PACKAGE_FILES)
  # Every file gets the commit's time, or SOURCE_DATE_EPOCH when the builder
  # sets one.
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git log -1 --format=%ct
                    WORKING_DIRECTORY "${CPACK_IMGWIDEN_SOURCE_DIR}"
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_failed ERROR_QUIET)
    if(git_failed OR NOT commit_time MATCHES "^[0-9]+$")
      # A source tree without its history: 2026-01-01 00:00:00 UTC.
      set(commit_time 1767225600)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  endif()
  # A zip stores local time: the same in every time zone only when that is UTC.
  set(ENV{TZ} UTC)
else()
  # cpack packs the files in the order the file system lists them, which
  # differs from one file system to another: pack them again, sorted by name.
  # The folders are left out, and with them the builder's umask.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}"
       "${CPACK_TEMPORARY_DIRECTORY}/*")
  list(SORT files)
  list(JOIN files "\n" listing)
  set(listing_file "${CPACK_TOPLEVEL_DIRECTORY}/sorted-files.txt")
  file(WRITE "${listing_file}" "${listing}\n")
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.zip$")
      set(create cf)
      set(format --format=zip)
    else()
      set(create czf)
      set(format --format=paxr)
    endif()
    file(REMOVE "${package}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E tar ${create} "${package}" ${format} "--files-from=${listing_file}"
                    WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not pack ${package} again in order")
    endif()
  endforeach()
endif()
