# A package holds the tool, its readmes and man pages under one top folder
# named for the package, and its checksum file names it with the right sum.
#   PACKAGE  the archive
#   MEMBERS  the files it must hold, from its top folder
cmake_minimum_required(VERSION 3.16)
get_filename_component(name "${PACKAGE}" NAME)
string(REGEX REPLACE "\\.(tar\\.gz|zip)$" "" top "${name}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${PACKAGE}" OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot list ${PACKAGE}")
endif()
string(REPLACE "\n" ";" listing "${listing}")
foreach(member IN LISTS MEMBERS)
  if(NOT "${top}/${member}" IN_LIST listing)
    message(FATAL_ERROR "${name} lacks ${top}/${member}; it holds:\n${listing}")
  endif()
endforeach()

file(SHA256 "${PACKAGE}" sum)
file(READ "${PACKAGE}.sha256" recorded)
if(NOT recorded MATCHES "^${sum}  ${name}\n?$")
  message(FATAL_ERROR "${name}.sha256 says '${recorded}', not '${sum}  ${name}'")
endif()
message("${name}: ${MEMBERS}; SHA-256 ${sum}")
