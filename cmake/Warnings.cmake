# Strict warnings for the project's own targets; third-party headers come in as system headers.
function(tandemo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align -Woverloaded-virtual
                                           -Wformat=2 -Werror)
  if(WIN32)
    # mingw-w64's GCC 12 inlines std::optional<std::string> moves into false "may be used
    # uninitialized" reports (the host's GCC 12 does not); the other warnings stay errors.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()
