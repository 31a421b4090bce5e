# Run by cpack once the files are staged, before it packs them: the guides
# and the sample, which an install puts among the documentation, go to the
# package's top, where a user who unpacks it looks first.
set(docdir "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_IMGWIDEN_DOCDIR}")
foreach(name README.txt README-ja.txt sample.d88)
  file(RENAME "${docdir}/${name}" "${CPACK_TEMPORARY_DIRECTORY}/${name}")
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
