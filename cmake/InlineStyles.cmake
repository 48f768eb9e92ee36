# cmake -DINPUT=page.html -DOUTPUT=out.html -P InlineStyles.cmake
#
# Replaces each `@import "name.css";` in a page with the contents of that stylesheet (looked up
# beside the page), so that a page shares its stylesheet with the others in the source tree yet
# is served as one self-contained file.
file(READ "${INPUT}" page)
get_filename_component(folder "${INPUT}" DIRECTORY)
# The matches leave out the closing ";", which would split a CMake list.
string(REGEX MATCHALL "@import \"[^\"]+\"" imports "${page}")
list(REMOVE_DUPLICATES imports)
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^@import \"([^\"]+)\"$" "\\1" name "${import}")
  if(NOT EXISTS "${folder}/${name}")
    message(FATAL_ERROR "${INPUT} imports ${name}, which is not in ${folder}")
  endif()
  file(READ "${folder}/${name}" sheet)
  string(STRIP "${sheet}" sheet)
  string(REPLACE "${import};" "${sheet}" page "${page}")
endforeach()
if(page MATCHES "@import")
  message(FATAL_ERROR "${INPUT} has an @import this step cannot inline")
endif()
file(WRITE "${OUTPUT}" "${page}")
