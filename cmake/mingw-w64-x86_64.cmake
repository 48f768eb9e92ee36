# Cross-building for 64-bit Windows with Debian's mingw-w64 and running the results under wine.
#
# The -posix compilers: the plain ones use the win32 thread model, without std::thread or
# std::mutex. Everything links statically, so a test program needs no DLL beside it (under wine a
# missing DLL ends the program with status 53 and no message).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TANDEMO_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TANDEMO_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TANDEMO_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TANDEMO_MINGW_HOST}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The cross-built libraries (scripts/build-windows-deps.sh), then mingw's own.
set(TANDEMO_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix"
    CACHE PATH "Prefix of the cross-built Windows libraries")
set(CMAKE_FIND_ROOT_PATH "${TANDEMO_WINDOWS_DEPS}" /usr/${TANDEMO_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the cross-built libraries, with what their static archives need in turn.
set(ENV{PKG_CONFIG_LIBDIR} "${TANDEMO_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_EXECUTABLE "${CMAKE_CURRENT_LIST_DIR}/static-pkg-config.sh" CACHE FILEPATH "")

# Build-time tools and tests run under wine in a prefix of the build tree, made once, with no
# display: the tests that need one run their own X server (tests/windows).
set(CMAKE_CROSSCOMPILING_EMULATOR
    env -u DISPLAY "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh" "${CMAKE_BINARY_DIR}/wine/prefix")
