# Makes one package's guide from its language's source in guide/, at build
# time: the lines for this kind of package, between the markers [all], [cli]
# (the programs), [windows], [linux], [tarball] (the Linux package,
# unpacked), [installed] (the Linux program, installed) and [web]; no more
# than one blank line in a row.
#   cmake -DSOURCE=guide/en.txt -DOUTPUT=README.txt -DKINDS=all,cli,linux [-DSYSTEM=linux-arm] [-DWINDOWS_TEXT=ON] -P cmake/guide.cmake
#   KINDS         the markers whose lines it keeps, separated by commas
#   WINDOWS_TEXT  CR LF line ends and a byte-order mark, for Notepad
#   SYSTEM        what the package runs on (linux-arm64, windows-x86...): its
#                 guide names its own package and folder where the source
#                 names those for x64 of its system
cmake_minimum_required(VERSION 3.16)
string(REPLACE "," ";" kinds "${KINDS}")
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
set(guide "")
set(keep ON)
while(NOT text STREQUAL "")
  string(FIND "${text}" "\n" end)
  if(end EQUAL -1)
    string(LENGTH "${text}" end)
  endif()
  string(SUBSTRING "${text}" 0 ${end} line)
  math(EXPR next "${end} + 1")
  string(LENGTH "${text}" length)
  if(next GREATER length)
    set(next ${length})
  endif()
  string(SUBSTRING "${text}" ${next} -1 text)
  if(line MATCHES "^\\[(all|cli|windows|linux|tarball|installed|web)\\]$")
    list(FIND kinds ${CMAKE_MATCH_1} found)
    if(found EQUAL -1)
      set(keep OFF)
    else()
      set(keep ON)
    endif()
  elseif(keep)
    string(APPEND guide "${line}\n")
  endif()
endwhile()
string(REGEX REPLACE "\n\n\n+" "\n\n" guide "${guide}")
if(SYSTEM MATCHES "^(linux|windows)-")
  string(REPLACE "-${CMAKE_MATCH_1}-x64" "-${SYSTEM}" guide "${guide}")
endif()
if(WINDOWS_TEXT)
  string(REPLACE "\n" "\r\n" guide "${guide}")
  string(ASCII 239 187 191 bom)
  string(PREPEND guide "${bom}")
endif()
file(WRITE "${OUTPUT}" "${guide}")
