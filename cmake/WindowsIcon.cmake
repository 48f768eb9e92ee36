# The program's Windows icon: icons/icon.svg rendered at build time to each size Windows picks from
# (16 to 256 pixels) and gathered into one .ico, for the executable's resource and the installer.
# Provides the target tandemo_windows_icon and TANDEMO_WINDOWS_ICON, the .ico's path.
include_guard(GLOBAL)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
# ImageMagick writes the .ico; Debian names its command `convert`.
find_program(TANDEMO_IMAGEMAGICK_CONVERT convert REQUIRED)

set(_icon_source "${PROJECT_SOURCE_DIR}/icons/icon.svg")
set(_icon_dir "${PROJECT_BINARY_DIR}/icons/windows")
# In the cache, so that every folder sees it whichever included this file first.
set(TANDEMO_WINDOWS_ICON "${_icon_dir}/icon.ico" CACHE INTERNAL "The program's Windows icon")
set(_icon_pngs)
foreach(size IN ITEMS 16 24 32 48 64 128 256)
  set(png "${_icon_dir}/${size}.png")
  add_custom_command(
    OUTPUT "${png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_icon_dir}"
    COMMAND "${RSVG_CONVERT}" --width ${size} --height ${size} --output "${png}" "${_icon_source}"
    DEPENDS "${_icon_source}"
    VERBATIM)
  list(APPEND _icon_pngs "${png}")
endforeach()
add_custom_command(
  OUTPUT "${TANDEMO_WINDOWS_ICON}"
  COMMAND "${TANDEMO_IMAGEMAGICK_CONVERT}" ${_icon_pngs} "${TANDEMO_WINDOWS_ICON}"
  DEPENDS ${_icon_pngs}
  COMMENT "Gathering the Windows icon"
  VERBATIM)
add_custom_target(tandemo_windows_icon DEPENDS "${TANDEMO_WINDOWS_ICON}")
