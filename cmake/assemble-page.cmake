# Puts the page together as one file: index.html with its text in both
# languages, its style, and its program (the zip writer, the tool compiled to
# WebAssembly and the page's script) inlined as text, which its start script
# runs once the page has painted; and a Content-Security-Policy that lets run
# exactly those two scripts, by their SHA-256, and fetch nothing. One file
# works the same opened from disk (file://) as served from any host. The
# scripts are made smaller with terser, the style has no comments: a phone
# gets less to read.
#   TEMPLATE  web/index.html, with @POLICY@, @STYLE@, @START@, @WORDS@,
#             @WASM@ and @PROGRAM@, and elements with data-text
#   STYLE     web/page.css
#   START     web/start.js, which runs before the page is painted
#   PARTS     the page's script in parts, in the order they are joined,
#             separated by commas (web/tool.js, ..., web/page.js)
#   WORDS     web/words.json, the page's words in each of its languages: the
#             page's own text ("page"), put in the HTML, and the script's
#   MODULE    the tool, compiled by Emscripten: its JavaScript
#   WASM      and its WebAssembly, which goes into the page in base64
#   ZIP       client-zip's index.js (npm), which writes the .zip of "save all"
#   NODE      node, which runs
#   TERSER    terser's bin/terser (npm)
#   OUTPUT    the page to write
# It reads the words as JSON.
cmake_minimum_required(VERSION 3.19)

# CSP takes a hash in base64.
function(base64_of_hex hex result)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(encoded "")
  set(at 0)
  while(at LESS length)
    math(EXPR left "${length} - ${at}")
    if(left GREATER 6)
      set(left 6)
    endif()
    string(SUBSTRING "${hex}" ${at} ${left} group)
    math(EXPR bytes "${left} / 2")
    string(APPEND group "000000")
    string(SUBSTRING "${group}" 0 6 group)
    math(EXPR value "0x${group}")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 digit)
      string(APPEND encoded "${digit}")
    endforeach()
    if(bytes EQUAL 1)
      string(REGEX REPLACE "..$" "==" encoded "${encoded}")
    elseif(bytes EQUAL 2)
      string(REGEX REPLACE ".$" "=" encoded "${encoded}")
    endif()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${result} "${encoded}" PARENT_SCOPE)
endfunction()

function(csp_hash content result)
  string(SHA256 hex "${content}")
  base64_of_hex("${hex}" encoded)
  set(${result} "'sha256-${encoded}'" PARENT_SCOPE)
endfunction()

file(READ "${TEMPLATE}" page)
file(READ "${STYLE}" style)
file(READ "${WORDS}" words)
string(STRIP "${words}" words)
string(REPLACE "," ";" parts "${PARTS}")
set(script "'use strict';\n(() => {\n")
foreach(part IN LISTS parts)
  file(READ "${part}" text)
  string(APPEND script "${text}")
endforeach()
string(APPEND script "})();\n")

# terser, on a file of the build's own beside the page.
function(minify name content result)
  set(source "${OUTPUT}.${name}.js")
  file(WRITE "${source}" "${content}")
  execute_process(COMMAND "${NODE}" "${TERSER}" "${source}" --compress --mangle --output "${source}.min"
                  RESULT_VARIABLE failed ERROR_VARIABLE why)
  if(failed)
    message(FATAL_ERROR "terser could not make ${name} smaller: ${why}")
  endif()
  file(READ "${source}.min" minified)
  string(STRIP "${minified}" minified)
  set(${result} "${minified}" PARENT_SCOPE)
endfunction()

# Every language has every word the first one has, and no other: a word
# missing in one language would show on the page as nothing, or as a key.
function(same_words path other)
  string(JSON first GET "${words}" ${path})
  string(JSON second GET "${words}" ${other})
  string(JSON count LENGTH "${first}")
  string(JSON count_other LENGTH "${second}")
  if(NOT count EQUAL count_other)
    message(FATAL_ERROR "${WORDS}: ${other} has ${count_other} words where ${path} has ${count}")
  endif()
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON key MEMBER "${first}" ${index})
    string(JSON type ERROR_VARIABLE missing TYPE "${second}" "${key}")
    if(missing)
      message(FATAL_ERROR "${WORDS}: ${other} lacks \"${key}\"")
    endif()
    if(type STREQUAL "OBJECT")
      same_words("${path};${key}" "${other};${key}")
    endif()
  endforeach()
endfunction()
string(JSON languages LENGTH "${words}")
math(EXPR last "${languages} - 1")
string(JSON first_language MEMBER "${words}" 0)
foreach(index RANGE 1 ${last})
  string(JSON language MEMBER "${words}" ${index})
  same_words(${first_language} ${language})
endforeach()
# The page's own text, in each language, put into the elements that name
# it, where it is painted before any script runs; the script's words stay
# in the JSON. Each language's words go in a span of their own, which the
# page's style shows for the page's language.
string(REGEX MATCHALL "data-text=\"[A-Za-z]+\"[^<>]*></" slots "${page}")
foreach(slot IN LISTS slots)
  string(REGEX REPLACE "^data-text=\"([A-Za-z]+)\".*" "\\1" key "${slot}")
  string(REGEX REPLACE "></$" ">" opened "${slot}")
  set(spans "")
  foreach(language en ja)
    string(JSON text ERROR_VARIABLE missing GET "${words}" ${language} page ${key})
    if(missing)
      message(FATAL_ERROR "${WORDS}: ${language} has no page word \"${key}\", which ${TEMPLATE} names")
    endif()
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(APPEND spans "<span class=\"${language}\" lang=\"${language}\">${text}</span>")
  endforeach()
  string(REPLACE "${slot}" "${opened}${spans}</" page "${page}")
endforeach()
foreach(language en ja)
  string(JSON words REMOVE "${words}" ${language} page)
endforeach()

# Comments are for the style's reader, not the browser.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" style "${style}")
string(REGEX REPLACE "\n[ \n]*" "\n" style "${style}")
string(STRIP "${style}" style)

file(READ "${START}" start)
minify(start "${start}" start)
minify(script "${script}" script)
file(READ "${MODULE}" module)
minify(module "${module}" module)
execute_process(COMMAND "${NODE}" -e "process.stdout.write(require('fs').readFileSync(process.argv[1]).toString('base64'))"
                        "${WASM}" OUTPUT_VARIABLE wasm RESULT_VARIABLE failed)
if(failed OR wasm STREQUAL "")
  message(FATAL_ERROR "cannot read ${WASM}")
endif()
# client-zip is an ES module that exports its functions at its end; inlined
# as a classic script, its names stay inside a function, and the page reaches
# downloadZip as imgwidenZip.downloadZip.
file(READ "${ZIP}" zip)
if(NOT zip MATCHES "export{([^}]*)};?[ \n]*$")
  message(FATAL_ERROR "${ZIP} does not end in the export this page expects")
endif()
set(exports "${CMAKE_MATCH_1}")
if(NOT exports MATCHES "(^|,)([A-Za-z_$][A-Za-z0-9_$]*) as downloadZip(,|$)")
  message(FATAL_ERROR "${ZIP} exports no downloadZip: ${exports}")
endif()
set(download_zip "${CMAKE_MATCH_2}")
string(REGEX REPLACE "export{[^}]*};?[ \n]*$" "" zip "${zip}")
set(zip "var imgwidenZip=(()=>{${zip}\nreturn{downloadZip:${download_zip}}})();")
# The program, as the start script puts it in the page: one script, whose
# parts see each other's names.
set(program "${zip}\n${module}\n${script}")
foreach(part style start words program)
  string(TOLOWER "${${part}}" lower)
  if(lower MATCHES "</(script|style)")
    message(FATAL_ERROR "the ${part} holds a closing tag and cannot be inlined")
  endif()
endforeach()

csp_hash("${style}" style_hash)
csp_hash("${start}" start_hash)
csp_hash("${program}" program_hash)
# WebAssembly is compiled from the inlined bytes, which needs
# 'wasm-unsafe-eval'. Nothing is fetched, so every other source is 'none'.
set(policy "default-src 'none'; script-src ${start_hash} ${program_hash} 'wasm-unsafe-eval'; style-src ${style_hash}; img-src data:; base-uri 'none'; form-action 'none'")

# Each part goes in once, in an order in which none is searched again.
string(REPLACE "@POLICY@" "${policy}" page "${page}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@START@" "${start}" page "${page}")
string(REPLACE "@WORDS@" "${words}" page "${page}")
string(REPLACE "@WASM@" "${wasm}" page "${page}")
string(REPLACE "@PROGRAM@" "${program}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
