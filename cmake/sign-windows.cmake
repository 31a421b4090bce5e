# Run by cpack for a Windows package once its files are staged, before it
# packs them: where the release is given a code-signing certificate
# (.ci/release), each program is signed with it and time-stamped, so that the
# zip, and the checksum of the zip, hold the signed program. It signs here,
# after the staging's strip, which would break a signature made before.
# Without a certificate it does nothing, and the package is the same bytes
# as ever.
#   IMGWIDEN_SIGNING_PKCS12         the certificate with its key (PKCS#12)
#   IMGWIDEN_SIGNING_PASSWORD_FILE  a file that holds the key's password
#   IMGWIDEN_SIGNING_TIMESTAMP_URL  the time-stamp authority (RFC 3161): a
#                                   signature it has dated stays valid after
#                                   the certificate expires
#   IMGWIDEN_OSSLSIGNCODE           the signing program (osslsigncode, from
#                                   the PATH, by default)
if(NOT "$ENV{IMGWIDEN_SIGNING_PKCS12}" STREQUAL "")
  foreach(setting IMGWIDEN_SIGNING_PASSWORD_FILE IMGWIDEN_SIGNING_TIMESTAMP_URL)
    if("$ENV{${setting}}" STREQUAL "")
      message(FATAL_ERROR "signing the programs needs ${setting} beside IMGWIDEN_SIGNING_PKCS12")
    endif()
  endforeach()
  set(osslsigncode "$ENV{IMGWIDEN_OSSLSIGNCODE}")
  if(osslsigncode STREQUAL "")
    find_program(IMGWIDEN_OSSLSIGNCODE osslsigncode)
    if(NOT IMGWIDEN_OSSLSIGNCODE)
      message(FATAL_ERROR "signing the programs needs osslsigncode (apt-get install osslsigncode)")
    endif()
    set(osslsigncode "${IMGWIDEN_OSSLSIGNCODE}")
  endif()
  file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/*.exe")
  if(NOT programs)
    message(FATAL_ERROR "no program to sign in ${CPACK_TEMPORARY_DIRECTORY}")
  endif()
  foreach(program IN LISTS programs)
    get_filename_component(name "${program}" NAME)
    execute_process(COMMAND "${osslsigncode}" sign -pkcs12 "$ENV{IMGWIDEN_SIGNING_PKCS12}"
                            -readpass "$ENV{IMGWIDEN_SIGNING_PASSWORD_FILE}" -h sha256 -n imgwiden
                            -ts "$ENV{IMGWIDEN_SIGNING_TIMESTAMP_URL}" -in "${program}" -out "${program}.signed"
                    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE failed)
    if(failed)
      file(REMOVE "${program}.signed")
      message(FATAL_ERROR "could not sign ${name}:\n${said}")
    endif()
    file(RENAME "${program}.signed" "${program}")
    message(STATUS "signed and time-stamped ${name}")
  endforeach()
endif()
