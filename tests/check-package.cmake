# A package holds the tool, its guides and the rest under one top folder
# named for the package, and its checksum file names it with the right sum.
# Its guides, one in English and one in Japanese, show every message the
# package's program shows as it shows it, and no other, name no file or
# program the package lacks, and name the folder a program's package unpacks
# to; in a zip, for Notepad, they begin with a byte-order mark and
# end their lines with CR LF. Each says to eject a stick or card before it
# is pulled out, breaks its Japanese lines where Japanese allows it, and
# pastes no loop over a pattern of names.
# The page's guides keep to what the page does: no backup message, nothing
# to run again. The guides an install puts beside the documentation name no
# place of the unpacked package.
#   PACKAGE           the archive
#   MEMBERS           the files it must hold, from its top folder
#   GUIDES            the English and the Japanese guide among them
#   INSTALLED_GUIDES  the guides as installed, if they differ
#   SOURCE_DIR        the source tree, whose src/messages.h holds the messages
#   WORK_DIR          a folder to unpack the guides into; emptied first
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

# Each line of each message, as a person reads it: the UTF-8 text, closing
# each message's definition in src/messages.h, with a path in it.
file(READ "${SOURCE_DIR}/src/messages.h" header)
string(REGEX MATCHALL "\n    \"[^\"\n]*\"}" texts "${header}")
list(LENGTH texts count)
if(NOT count EQUAL 7)
  message(FATAL_ERROR "found ${count} messages in src/messages.h, not 7")
endif()
# The page has no command line, so no title or usage; the backups it
# writes into a folder it says in its own words, not in the program's
# backup message.
set(page_lacks "")
if(name MATCHES "-web\\.zip$")
  list(GET texts 4 backed_up)
  list(REMOVE_AT texts 0 1 4)
  string(REGEX REPLACE "^\n    \"(.*)\\\\n\"}$" "\\1" backed_up "${backed_up}")
  # The command line's own advice, which means nothing on the page.
  set(page_lacks "${backed_up}" "run it again" "もう一度実行")
endif()
set(lines "")
foreach(text IN LISTS texts)
  string(REGEX REPLACE "^\n    \"(.*)\"}$" "\\1" text "${text}")
  string(REPLACE "%s" "disk.d88" text "${text}")
  string(REPLACE "\\n" ";" text "${text}")
  foreach(line IN LISTS text)
    if(NOT line STREQUAL "")
      list(APPEND lines "${line}")
    endif()
  endforeach()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
list(TRANSFORM GUIDES PREPEND "${top}/" OUTPUT_VARIABLE members)
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${PACKAGE}" ${members} WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot unpack ${GUIDES} from ${name}")
endif()
list(LENGTH GUIDES count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "a package has two guides, English and Japanese, not: ${GUIDES}")
endif()
list(GET GUIDES 0 english)
list(GET GUIDES 1 japanese)
foreach(guide IN LISTS GUIDES)
  file(READ "${WORK_DIR}/${top}/${guide}" text)
  if(guide STREQUAL english AND text MATCHES "ファイルを")
    if(NOT text MATCHES "The backup|widens")
      message(FATAL_ERROR "${guide} is not in English")
    endif()
  endif()
  if(guide STREQUAL japanese AND NOT text MATCHES "拡張します")
    message(FATAL_ERROR "${guide} is not in Japanese")
  endif()
  foreach(line IN LISTS lines)
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${guide} lacks the message line \"${line}\"")
    endif()
  endforeach()
  # Japanese is never broken after an opening bracket, nor before a closing
  # one or its comma and full stop.
  if(text MATCHES "(「|（|『|【|〈|《|〔|［)\r?\n")
    message(FATAL_ERROR "${guide} has a line that ends on \"${CMAKE_MATCH_1}\"")
  endif()
  if(text MATCHES "\n(」|）|』|】|〉|》|〕|］|、|。)")
    message(FATAL_ERROR "${guide} has a line that starts with \"${CMAKE_MATCH_1}\"")
  endif()
  # A folder is the folder commands' work: a loop pasted from a guide over a
  # pattern misses DISK.D88.BAK beside DISK.D88, or hands the program the
  # pattern itself where nothing matches.
  if(text MATCHES "for [A-Za-z_]+ in [^\n]*\\*")
    message(FATAL_ERROR "${guide} pastes a loop over a pattern, where the package's folder commands do that work")
  endif()
  # A program's package is unpacked by its name, its top folder's: the
  # guide must name this one, as the version and the system make it.
  if(NOT name MATCHES "-web\\.zip$")
    string(REGEX REPLACE "([.+])" "\\\\\\1" top_pattern "${top}")
    if(NOT text MATCHES "${top_pattern}([^A-Za-z0-9]|$)")
      message(FATAL_ERROR "${guide} does not name ${top}, the folder its package unpacks to")
    endif()
  endif()
  # And no other system's: a line typed from the 32-bit zip's guide, or an
  # ARM package's, finds its own folder.
  string(REGEX MATCHALL "imgwiden-[0-9][0-9.]*-(linux|windows)-[a-z0-9]+" named "${text}")
  foreach(other IN LISTS named)
    if(NOT other STREQUAL top)
      message(FATAL_ERROR "${guide} names ${other}, where its package unpacks to ${top}")
    endif()
  endforeach()
  # A stick or card is ejected before it is pulled out, in every guide.
  if(NOT text MATCHES "(eject|取り外しの)")
    message(FATAL_ERROR "${guide} does not say to eject a stick or card before pulling it out")
  endif()
  foreach(words IN LISTS page_lacks)
    string(FIND "${text}" "${words}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${guide} speaks of \"${words}\", which the page has no part in")
    endif()
  endforeach()
  # Files of the package it names, programs too: they must be there. The
  # tool's usage names imgwiden.exe in every package, as the tool prints it.
  set(prose "${text}")
  foreach(line IN LISTS lines)
    string(REPLACE "${line}" "" prose "${prose}")
  endforeach()
  string(REGEX MATCHALL "(README[A-Za-z.-]*|[A-Za-z0-9_-]+\\.(md|png|html|exe|bat|sh)|(bin|share|web)/[A-Za-z0-9_./-]*[A-Za-z0-9_-]|sample\\.d88)"
         named "${prose}")
  list(REMOVE_DUPLICATES named)
  foreach(file IN LISTS named)
    if(NOT "${top}/${file}" IN_LIST listing)
      message(FATAL_ERROR "${guide} names ${file}, which ${name} lacks")
    endif()
  endforeach()
  if(name MATCHES "\\.zip$")
    # file(READ) drops carriage returns: the bytes are read as hex instead.
    file(READ "${WORK_DIR}/${top}/${guide}" hex HEX)
    if(NOT hex MATCHES "^efbbbf")
      message(FATAL_ERROR "${guide} has no byte-order mark: an older Notepad reads it in the system's code page")
    endif()
    string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
    string(REPLACE "0d 0a " "" bytes " ${bytes}")
    if(bytes MATCHES " 0a ")
      message(FATAL_ERROR "${guide} has a line that does not end in CR LF")
    endif()
  endif()
  message("${guide}: every message, and only files the package holds (${named})")
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
# Installed, the program is found on the PATH and the manual page by man.
foreach(guide IN LISTS INSTALLED_GUIDES)
  file(READ "${guide}" text)
  if(text MATCHES "(bin/imgwiden|man -l)")
    message(FATAL_ERROR "${guide}, as installed, says \"${CMAKE_MATCH_1}\", which works only in the unpacked package")
  endif()
endforeach()
message("${name}: ${MEMBERS}; SHA-256 ${sum}")
