# The per-user NSIS installer of the Windows program (packaging/windows/installer.nsi), built with
# Debian's makensis. Needs cmake/WebView2Sdk.cmake for the loader it ships; include it after the
# program's targets exist.
#
# tandemo_windows_installer(TARGET name PROGRAM exe-target OUTPUT file [VERSION v])
#   A target that builds OUTPUT from the executable of PROGRAM, with the program's icon.
#   VERSION defaults to the project's version, the only place a release's version is written;
#   the installer's tests build an older one to update over.
find_program(TANDEMO_MAKENSIS makensis REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsIcon.cmake)

function(tandemo_windows_installer)
  cmake_parse_arguments(ARG "" "TARGET;PROGRAM;OUTPUT;VERSION" "" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_PROGRAM OR NOT ARG_OUTPUT)
    message(FATAL_ERROR "tandemo_windows_installer needs TARGET, PROGRAM and OUTPUT")
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION "${PROJECT_VERSION}")
  endif()
  set(script "${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi")
  # makensis reads relative paths from the script's folder: every path given to it is absolute.
  # -WX: a warning of the script fails the build, as the compilers' do.
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${TANDEMO_MAKENSIS}" -V2 -WX -NOCD "-DVERSION=${ARG_VERSION}"
            "-DPROGRAM_EXE=$<TARGET_FILE:${ARG_PROGRAM}>"
            "-DLOADER_DLL=${TANDEMO_WEBVIEW2_LOADER_DLL}" "-DOUTFILE=${ARG_OUTPUT}"
            "-DICON=${TANDEMO_WINDOWS_ICON}"
            "${script}"
    DEPENDS "${script}" ${ARG_PROGRAM} "${TANDEMO_WEBVIEW2_LOADER_DLL}" "${TANDEMO_WINDOWS_ICON}"
    COMMENT "Building the installer ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${ARG_TARGET} DEPENDS "${ARG_OUTPUT}")
  add_dependencies(${ARG_TARGET} tandemo_windows_icon)
endfunction()

# The release installer, once this build has the Windows program: the file scripts/release.sh
# signs and lists as the manifest's "windows-x86_64" entry.
if(TARGET tandemo-helper)
  set(release_installer "${PROJECT_BINARY_DIR}/tandemo-helper_${PROJECT_VERSION}_x64-setup.exe")
  tandemo_windows_installer(TARGET windows_installer PROGRAM tandemo-helper
                            OUTPUT "${release_installer}")
endif()
