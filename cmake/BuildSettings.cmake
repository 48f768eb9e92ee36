# Build-time settings of the host configuration. Release builds override them with -D on the
# cmake command line; the defaults serve development builds.
set(TANDEMO_PRODUCTION_ORIGIN "https://tandemo.app" CACHE STRING
    "Production service origin: the default base URL and the origin of the update endpoint")
set(TANDEMO_STAGING_ORIGIN "https://staging.tandemo.app" CACHE STRING
    "Staging deployment origin, trusted to call commands from the main window")
set(TANDEMO_GOOGLE_SIGNIN_HOST "accounts.google.com" CACHE STRING
    "Host of the Google account sign-in pages that the main window may navigate to")
# Empty: the production origin followed by /downloads/latest.json, derived by the program itself
# so that the endpoint always follows the production origin. Build folders made before that kept a
# derived copy in the cache, which could drift from the origin: such a copy (an origin followed by
# /downloads/latest.json, under the old description) is cleared once.
set(update_endpoint_help
    "Update manifest endpoint; empty for the production origin's /downloads/latest.json ({{target}}, {{arch}} and {{current_version}} are replaced)")
get_property(update_endpoint_old_help CACHE TANDEMO_UPDATE_ENDPOINT PROPERTY HELPSTRING)
if(DEFINED CACHE{TANDEMO_UPDATE_ENDPOINT}
   AND NOT update_endpoint_old_help STREQUAL update_endpoint_help
   AND TANDEMO_UPDATE_ENDPOINT MATCHES "^[a-z]+://[^/]+/downloads/latest\\.json$")
  set(TANDEMO_UPDATE_ENDPOINT "" CACHE STRING "${update_endpoint_help}" FORCE)
endif()
set(TANDEMO_UPDATE_ENDPOINT "" CACHE STRING "${update_endpoint_help}")
# Base64 of a whole minisign public-key file (comment line and key line), 152 characters. The
# default is a development key whose secret half is not kept anywhere, so development builds
# accept no update until a release build passes the release key.
set(TANDEMO_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRTJCOTcwRUNFMDhEMDU3MwpSV1J6QlkzZzdIQzU0bWdQU1JkY3dpVUo1Znk3Zi9OWDdwKytHSElreXRNcXFPZnRNd1gwWUFhYQo="
    CACHE STRING "Update-signing public key: base64 of a minisign public-key file")
set(TANDEMO_INSTALLER_TYPE "" CACHE STRING
    "Installer type this build was packaged with (nsis, msi, or empty for none)")
# Development only: lets the updater use a plain-http endpoint such as the development service's
# (the downloaded package must still carry a valid signature). Release builds leave it off.
option(TANDEMO_UPDATE_ALLOW_HTTP "Allow a plain-http update endpoint (development builds only)" OFF)
if(TANDEMO_UPDATE_ALLOW_HTTP)
  set(TANDEMO_UPDATE_ALLOW_HTTP_VALUE true)
else()
  set(TANDEMO_UPDATE_ALLOW_HTTP_VALUE false)
endif()
