# The Debian package of the program: `cmake --build build/default --target package` writes
# tandemo-helper_<version>+deb<release>_<arch>.deb into the build folder. It holds the executable
# built for packaging (it records the installer type "deb", so the update manifest's
# "linux-x86_64-deb<release>" and "linux-x86_64-deb" entries are preferred), the desktop file with
# the tandemo: URL scheme, the icons in the hicolor theme, and the copyright and changelog files;
# the dependencies are computed from the binary.
if(NOT TANDEMO_BUILD_DESKTOP OR NOT TARGET tandemo-helper-deb)
  return()
endif()

include(GNUInstallDirs)

set(TANDEMO_DESKTOP_FILE "${PROJECT_SOURCE_DIR}/packaging/app.tandemo.helper.desktop" CACHE FILEPATH
    "Desktop file installed as share/applications/app.tandemo.helper.desktop")

install(PROGRAMS $<TARGET_FILE:tandemo-helper-deb> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME tandemo-helper)
install(FILES ${TANDEMO_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        RENAME app.tandemo.helper.desktop)

# The icon: drawn as icons/icon.svg and rendered into the build folder's icons/ at the sizes the
# desktop uses (by the rules that embed it in the program). Each size goes into the hicolor theme
# under the application identifier, the desktop file's Icon name.
set(icon_theme_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
if(EXISTS "${PROJECT_SOURCE_DIR}/icons/icon.svg")
  install(FILES "${PROJECT_SOURCE_DIR}/icons/icon.svg" DESTINATION ${icon_theme_dir}/scalable/apps
          RENAME app.tandemo.helper.svg)
endif()
foreach(icon IN ITEMS "32x32:32x32" "128x128:128x128" "128x128@2x:256x256")
  string(REPLACE ":" ";" parts "${icon}")
  list(GET parts 0 rendered)
  list(GET parts 1 theme_size)
  install(FILES "${PROJECT_BINARY_DIR}/icons/${rendered}.png"
          DESTINATION ${icon_theme_dir}/${theme_size}/apps RENAME app.tandemo.helper.png OPTIONAL)
endforeach()

set(package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tandemo-helper)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${package_doc_dir})
# A native package (no Debian revision) keeps its changelog as changelog.gz; the manual page goes
# beside the other section 1 pages. Both are compressed reproducibly: no name and no time stamp in
# the gzip header.
string(TIMESTAMP TANDEMO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(packaging_out ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${packaging_out}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/tandemo-helper.1 ${packaging_out}/tandemo-helper.1
               @ONLY)
foreach(document IN ITEMS changelog tandemo-helper.1)
  add_custom_command(
    OUTPUT ${packaging_out}/${document}.gz
    COMMAND gzip -n -9 -f -k ${packaging_out}/${document}
    DEPENDS ${packaging_out}/${document} VERBATIM)
endforeach()
add_custom_target(tandemo_package_documents ALL
                  DEPENDS ${packaging_out}/changelog.gz ${packaging_out}/tandemo-helper.1.gz)
install(FILES ${packaging_out}/changelog.gz DESTINATION ${package_doc_dir})
install(FILES ${packaging_out}/tandemo-helper.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A Debian package depends on the library versions of the release it is built on (Debian 13 has
# libzip5 and the t64 libraries, Debian 12 libzip4), so each release gets its own package: its
# version and file name carry the release, "+deb12" or "+deb13"
# (tandemo-helper_<version>+deb13_amd64.deb), which also orders a release's package after the
# one of the release before it.
set(TANDEMO_PACKAGE_RELEASE "" CACHE STRING
    "Release suffix of the Debian package's version (default: debNN of the build system)")
set(package_release "${TANDEMO_PACKAGE_RELEASE}")
if(NOT package_release AND EXISTS /etc/os-release)
  file(STRINGS /etc/os-release os_id REGEX "^ID=")
  file(STRINGS /etc/os-release os_version REGEX "^VERSION_ID=")
  string(REGEX REPLACE "^VERSION_ID=\"?([0-9]+)\"?$" "\\1" os_version "${os_version}")
  if(os_id STREQUAL "ID=debian" AND os_version MATCHES "^[0-9]+$")
    set(package_release "deb${os_version}")
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tandemo-helper)
if(package_release)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}+${package_release})
else()
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Tandemo <support@tandemo.app>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tandemo.app")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Updates are installed through polkit when the program does not run as root.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop companion of the Tandemo chat service")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Opens the Tandemo chat in a desktop window and lets a chat peer control this\ncomputer after the local user agrees, with screen-edge indicators, a tray\nicon, notifications, browser sign-in and signed self-updates.")
include(CPack)

# The Debian 13 package, built in a Debian 13 root (debootstrap, kept in build/debian13) from a
# Debian 12 machine: build/debian13/build/default/tandemo-helper_<version>+deb13_amd64.deb.
if(package_release STREQUAL "deb12")
  add_custom_target(package_debian13
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/test-debian13.sh" --package
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" USES_TERMINAL VERBATIM)
endif()
