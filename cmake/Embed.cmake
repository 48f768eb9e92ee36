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

# The pages of ui/ as they are served: each page with the stylesheets it imports inlined, written
# to TANDEMO_BUILT_PAGES_DIR. Sets OUTPUTS_VAR to the built pages' paths.
set(TANDEMO_BUILT_PAGES_DIR "${PROJECT_BINARY_DIR}/ui")
function(tandemo_build_pages OUTPUTS_VAR)
  file(GLOB stylesheets "${PROJECT_SOURCE_DIR}/ui/*.css")
  set(outputs)
  foreach(page IN LISTS ARGN)
    set(output "${TANDEMO_BUILT_PAGES_DIR}/${page}")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/ui/${page} -DOUTPUT=${output}
              -P ${PROJECT_SOURCE_DIR}/cmake/InlineStyles.cmake
      DEPENDS "${PROJECT_SOURCE_DIR}/ui/${page}" ${stylesheets}
              "${PROJECT_SOURCE_DIR}/cmake/InlineStyles.cmake"
      COMMENT "Inlining the stylesheets of ${page}"
      VERBATIM)
    list(APPEND outputs "${output}")
  endforeach()
  set(${OUTPUTS_VAR} ${outputs} PARENT_SCOPE)
endfunction()
