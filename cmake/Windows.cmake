# The Windows build (cross-built with mingw-w64): its libraries and the Win32 API it targets.
if(NOT WIN32)
  return()
endif()

# The libraries, cross-built from Debian's source packages on the first configure (minutes,
# once; later configures find them up to date in the build tree).
execute_process(
  COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/build-windows-deps.sh" "${TANDEMO_WINDOWS_DEPS}/.."
  RESULT_VARIABLE deps_status)
if(NOT deps_status EQUAL 0)
  message(FATAL_ERROR "building the Windows libraries failed (scripts/build-windows-deps.sh)")
endif()

# Windows 10 and later, the "W" functions throughout, and no min/max macros over std::min.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000 UNICODE _UNICODE
                        NOMINMAX)
