# The user's guide in each package, in English (README.txt) and Japanese
# (README-ja.txt), made from guide/en.txt and guide/ja.txt at build time by
# cmake/guide.cmake, each with the lines for its kind of package. The web
# and Windows packages' guides are opened on Windows, where Notepad wants
# CR LF line ends and a byte-order mark, so that the Japanese reads as UTF-8.
# Installed, a Linux guide speaks of the program and its manual page as
# installed; at the top of the unpacked package (package/), of the files
# beside it.
set(imgwiden_guide_files "")
function(imgwiden_guides folder kinds)
  cmake_parse_arguments(PARSE_ARGV 2 guide "WINDOWS_TEXT" "" "")
  string(REPLACE ";" "," kinds "${kinds}")
  foreach(language en ja)
    set(source ${PROJECT_SOURCE_DIR}/guide/${language}.txt)
    set(output ${folder}/README.txt)
    if(NOT language STREQUAL "en")
      set(output ${folder}/README-${language}.txt)
    endif()
    add_custom_command(OUTPUT ${output}
                       COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${output} -DKINDS=${kinds}
                               -DWINDOWS_TEXT=${guide_WINDOWS_TEXT} -DSYSTEM=${CPACK_SYSTEM_NAME}
                               -P ${PROJECT_SOURCE_DIR}/cmake/guide.cmake
                       DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/guide.cmake
                       COMMENT "Making the guide ${output}" VERBATIM)
    list(APPEND imgwiden_guide_files ${output})
  endforeach()
  set(imgwiden_guide_files ${imgwiden_guide_files} PARENT_SCOPE)
endfunction()

if(EMSCRIPTEN)
  imgwiden_guides(${CMAKE_BINARY_DIR} "all;web" WINDOWS_TEXT)
elseif(WIN32)
  imgwiden_guides(${CMAKE_BINARY_DIR} "all;cli;windows" WINDOWS_TEXT)
else()
  imgwiden_guides(${CMAKE_BINARY_DIR} "all;cli;linux;installed")
  imgwiden_guides(${CMAKE_BINARY_DIR}/package "all;cli;linux;tarball")
endif()
add_custom_target(guides ALL DEPENDS ${imgwiden_guide_files})
