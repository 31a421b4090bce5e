# Run by cpack once the files are staged, before it packs them: the guides
# and the sample, which an install puts among the documentation, go to the
# package's top, where a user who unpacks it looks first. The guides there
# are the ones written for the unpacked package, which name the program and
# the manual pages by their places in it.
set(docdir "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_IMGWIDEN_DOCDIR}")
file(RENAME "${docdir}/sample.d88" "${CPACK_TEMPORARY_DIRECTORY}/sample.d88")
foreach(guide IN LISTS CPACK_IMGWIDEN_PACKAGE_GUIDES)
  get_filename_component(name "${guide}" NAME)
  file(REMOVE "${docdir}/${name}")
  file(COPY "${guide}" DESTINATION "${CPACK_TEMPORARY_DIRECTORY}")
endforeach()
# The folders left empty, up to share/.
while(IS_DIRECTORY "${docdir}" AND NOT docdir STREQUAL CPACK_TEMPORARY_DIRECTORY)
  file(GLOB left "${docdir}/*")
  if(left)
    break()
  endif()
  file(REMOVE_RECURSE "${docdir}")
  get_filename_component(docdir "${docdir}" DIRECTORY)
endwhile()
