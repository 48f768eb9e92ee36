# The WebView2 SDK for the Windows build, restored by name from NuGet into the build folder (it is
# never part of the repository): with the .NET SDK's `dotnet restore` where `dotnet` is on PATH,
# otherwise by downloading the package file from NuGet's package store and checking it against the
# pinned SHA-512. The pinned version and hash live in packaging/windows/webview2/WebView2Sdk.csproj.
# Provides:
#   tandemo::webview2            headers (plus the EventToken.h alias mingw needs) and the loader
#   TANDEMO_WEBVIEW2_LOADER_DLL  WebView2Loader.dll, which ships beside the program
#   tandemo_copy_webview2_loader(target)  puts the loader beside the target's executable, so the
#                                         program and its tests start from the build folder
if(TARGET tandemo::webview2)
  return()
endif()

set(_webview2_project "${PROJECT_SOURCE_DIR}/packaging/windows/webview2/WebView2Sdk.csproj")
file(READ "${_webview2_project}" _webview2_project_text)
if(NOT _webview2_project_text MATCHES
   "Include=\"Microsoft\\.Web\\.WebView2\" Version=\"([0-9.]+)\"")
  message(FATAL_ERROR "${_webview2_project}: no pinned Microsoft.Web.WebView2 version")
endif()
set(TANDEMO_WEBVIEW2_SDK_VERSION "${CMAKE_MATCH_1}")
if(NOT _webview2_project_text MATCHES "<WebView2PackageSha512>([0-9a-f]+)</WebView2PackageSha512>")
  message(FATAL_ERROR "${_webview2_project}: no pinned WebView2PackageSha512")
endif()
set(_webview2_sha512 "${CMAKE_MATCH_1}")

set(TANDEMO_NUGET_PACKAGES "${PROJECT_BINARY_DIR}/nuget" CACHE PATH
    "Folder the NuGet packages of the Windows build are restored into")
set(TANDEMO_NUGET_FLAT_CONTAINER "https://api.nuget.org/v3-flatcontainer" CACHE STRING
    "NuGet's package store (the flat container of its v3 API), used where there is no dotnet")
# NuGet keeps package folders in lower case.
set(_webview2_root "${TANDEMO_NUGET_PACKAGES}/microsoft.web.webview2/${TANDEMO_WEBVIEW2_SDK_VERSION}")
set(_webview2_native "${_webview2_root}/build/native")

if(NOT EXISTS "${_webview2_native}/include/WebView2.h")
  find_program(TANDEMO_DOTNET dotnet)
  message(STATUS "Restoring Microsoft.Web.WebView2 ${TANDEMO_WEBVIEW2_SDK_VERSION} from NuGet")
  if(TANDEMO_DOTNET)
    # The restore's own bookkeeping (project.assets.json) goes to the build folder too, never
    # beside the project file in the source tree.
    execute_process(
      COMMAND "${TANDEMO_DOTNET}" restore "${_webview2_project}" --packages "${TANDEMO_NUGET_PACKAGES}"
              "-p:BaseIntermediateOutputPath=${PROJECT_BINARY_DIR}/webview2-restore/"
      RESULT_VARIABLE _webview2_status
      OUTPUT_VARIABLE _webview2_output
      ERROR_VARIABLE _webview2_output)
    set(_webview2_how "dotnet restore")
  else()
    # The package file is a zip archive of the same folder the restore makes.
    set(_webview2_name "microsoft.web.webview2.${TANDEMO_WEBVIEW2_SDK_VERSION}.nupkg")
    set(_webview2_file "${PROJECT_BINARY_DIR}/webview2-restore/${_webview2_name}")
    file(DOWNLOAD
         "${TANDEMO_NUGET_FLAT_CONTAINER}/microsoft.web.webview2/${TANDEMO_WEBVIEW2_SDK_VERSION}/${_webview2_name}"
         "${_webview2_file}" EXPECTED_HASH SHA512=${_webview2_sha512} TLS_VERIFY ON
         STATUS _webview2_download)
    list(GET _webview2_download 0 _webview2_status)
    list(GET _webview2_download 1 _webview2_output)
    if(_webview2_status EQUAL 0)
      file(ARCHIVE_EXTRACT INPUT "${_webview2_file}" DESTINATION "${_webview2_root}")
    endif()
    set(_webview2_how "the download of ${_webview2_name} (no dotnet on PATH)")
  endif()
  if(NOT _webview2_status EQUAL 0 OR NOT EXISTS "${_webview2_native}/include/WebView2.h")
    message(FATAL_ERROR "${_webview2_how} of Microsoft.Web.WebView2 "
                        "${TANDEMO_WEBVIEW2_SDK_VERSION} failed (status ${_webview2_status}):\n"
                        "${_webview2_output}")
  endif()
endif()

# WebView2.h includes <EventToken.h>; mingw-w64 ships it as eventtoken.h, and its file names are
# case-sensitive here.
set(_webview2_compat "${PROJECT_BINARY_DIR}/webview2-compat")
file(WRITE "${_webview2_compat}/EventToken.h.in" "#pragma once\n#include <eventtoken.h>\n")
configure_file("${_webview2_compat}/EventToken.h.in" "${_webview2_compat}/EventToken.h" COPYONLY)

set(TANDEMO_WEBVIEW2_LOADER_DLL "${_webview2_native}/x64/WebView2Loader.dll")
add_library(tandemo::webview2 SHARED IMPORTED GLOBAL)
# The SDK's headers carry MSVC pragmas that GCC warns about: they are system headers to us.
set_target_properties(tandemo::webview2 PROPERTIES
  IMPORTED_LOCATION "${TANDEMO_WEBVIEW2_LOADER_DLL}"
  IMPORTED_IMPLIB "${_webview2_native}/x64/WebView2Loader.dll.lib"
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_webview2_native}/include;${_webview2_compat}"
  INTERFACE_INCLUDE_DIRECTORIES "${_webview2_native}/include;${_webview2_compat}")

function(tandemo_copy_webview2_loader target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${TANDEMO_WEBVIEW2_LOADER_DLL}"
            "$<TARGET_FILE_DIR:${target}>"
    VERBATIM)
endfunction()
