# Read by cpack, twice: as the project's config file before it packs, and as
# a pre-build script once the files to pack are staged. The same commit must
# give the same archives, bit for bit, whenever, wherever and by whomever it
# is built.
if(NOT DEFINED CPACK_TEMPORARY_INSTALL_DIRECTORY)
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
  # cpack makes the staged folders with the builder's umask.
  file(CHMOD_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" DIRECTORY_PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
