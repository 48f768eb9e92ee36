# tandemo_embed(OUTPUT file.cpp FUNCTION name [BROTLI] FILES key=path...)
# Generates a source file with the named function returning the table of embedded files.
function(tandemo_embed)
  cmake_parse_arguments(ARG "BROTLI" "OUTPUT;FUNCTION" "FILES" ${ARGN})
  set(depends)
  foreach(entry IN LISTS ARG_FILES)
    string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
    list(APPEND depends "${path}")
  endforeach()
  set(flags)
  if(ARG_BROTLI)
    set(flags --brotli)
  endif()
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND tandemo-embed --out "${ARG_OUTPUT}" --function "${ARG_FUNCTION}" ${flags} ${ARG_FILES}
    DEPENDS tandemo-embed ${depends}
    COMMENT "Embedding ${ARG_FUNCTION}"
    VERBATIM)
endfunction()
