# Each man page renders without a warning, as man shows it on a terminal that
# can show its text: the English ones (man/*.1) in C.UTF-8, the Japanese ones
# (man/ja/*.1, one for each English page) in ja_JP.UTF-8, which must be
# generated (locale-gen). Then, laid out as an install lays them out, man
# finds each command's page by its name in each language: a page that is a
# ".so" of another (imgwiden-put-back's) shows that page, in the same
# language.
#   MAN         man (man-db)
#   SOURCE_DIR  the source tree
#   WORK_DIR    a folder for the installed layout; emptied first
cmake_minimum_required(VERSION 3.16)
file(GLOB english RELATIVE "${SOURCE_DIR}/man" "${SOURCE_DIR}/man/*.1")
if(NOT english)
  message(FATAL_ERROR "no man page in ${SOURCE_DIR}/man")
endif()
execute_process(COMMAND locale -a OUTPUT_VARIABLE locales)
set(languages "C.UTF-8=man")
if(locales MATCHES "(^|\n)ja_JP\\.(utf8|UTF-8)(\n|$)")
  list(APPEND languages "ja_JP.UTF-8=man/ja")
elseif("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "CI cannot skip: man/ja/ needs the ja_JP.UTF-8 locale (locale-gen)")
else()
  set(skipped "skipped: man/ja/ needs the ja_JP.UTF-8 locale (locale-gen)")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
set(installed "${WORK_DIR}/share/man")
foreach(page IN LISTS english)
  if(NOT EXISTS "${SOURCE_DIR}/man/ja/${page}")
    message(FATAL_ERROR "man/${page} has no Japanese page, man/ja/${page}")
  endif()
  file(COPY "${SOURCE_DIR}/man/${page}" DESTINATION "${installed}/man1")
  file(COPY "${SOURCE_DIR}/man/ja/${page}" DESTINATION "${installed}/ja/man1")
endforeach()

foreach(language IN LISTS languages)
  string(REPLACE "=" ";" language "${language}")
  list(GET language 0 locale)
  list(GET language 1 folder)
  string(REPLACE "man" "${installed}" installed_folder "${folder}")
  foreach(page IN LISTS english)
    file(STRINGS "${SOURCE_DIR}/${folder}/${page}" first LIMIT_COUNT 1)
    string(REGEX REPLACE "\\.1$" "" name "${page}")
    if(first MATCHES "^\\.so man1/(.*)$")
      # Rendered only where man finds what it names.
      set(shows "${CMAKE_MATCH_1}")
    else()
      set(shows "${page}")
      execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=LC_ALL "LANG=${locale}" "${MAN}" --warnings -l "${folder}/${page}"
                      WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE failed)
      if(failed OR NOT warnings STREQUAL "")
        message(FATAL_ERROR "${folder}/${page} renders with warnings under ${locale}:\n${warnings}")
      endif()
    endif()
    set(man_here "${CMAKE_COMMAND}" -E env --unset=LC_ALL --unset=LANGUAGE --unset=MANOPT "LANG=${locale}"
        "MANPATH=${installed}" "${MAN}")
    execute_process(COMMAND ${man_here} -w "${name}" OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed)
    if(failed OR NOT found STREQUAL "${installed_folder}/man1/${shows}")
      message(FATAL_ERROR "man ${name}, under ${locale}, finds '${found}', not ${folder}/man1/${shows} as installed")
    endif()
    execute_process(COMMAND ${man_here} --warnings "${name}" OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE failed)
    if(failed OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "man ${name}, installed, renders with warnings under ${locale}:\n${warnings}")
    endif()
    message("${folder}/${page}: man ${name} shows ${shows}, without a warning, under ${locale}")
  endforeach()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
if(skipped)
  message("${skipped}")
endif()
