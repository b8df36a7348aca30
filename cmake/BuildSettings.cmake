# The settings of the build. Each is a cache variable; a test build (QUENDAL_TEST_BUILD) also lets
# the environment variable QUENDAL_<NAME> override it at run time so that the real program can be
# pointed at a loopback peer. A release build never reads the environment.

set(QUENDAL_SERVICE_HOST "api.halverin.com" CACHE STRING "Host of the maker's service")
set(QUENDAL_KNOWN_XSI_HOST "xsi.halverin.com" CACHE STRING "Call-control host reached through the service's proxy")
set(QUENDAL_FILTER_BLOCK_MARKER "netfree.link/block" CACHE STRING "Text that marks the NetFree block page in an XSI answer")
set(QUENDAL_DEFAULT_SIP_DOMAIN "sip.halverin.com" CACHE STRING "Domain of short transfer targets")
set(QUENDAL_RELEASE_STORE_HOST "releases.halverin.com" CACHE STRING "Host of the release store")
set(QUENDAL_RELEASE_MANIFEST_URL "https://${QUENDAL_RELEASE_STORE_HOST}/halverin-quendal-releases/latest.json"
    CACHE STRING "Address of the release manifest")
set(QUENDAL_MAKER_SITE_HOST "halverin.com" CACHE STRING "Host of the maker's public web site")
set(QUENDAL_FONT_CSS_HOST "fonts.googleapis.com" CACHE STRING "Host of the web-font style sheets")
set(QUENDAL_FONT_FILE_HOST "fonts.gstatic.com" CACHE STRING "Host of the web-font files")
set(QUENDAL_SETTINGS_PORTAL_HOST "portal.halverin.com" CACHE STRING "Host of the administration portal")
set(QUENDAL_WEBVIEW2_DOWNLOAD_URL "https://developer.microsoft.com/microsoft-edge/webview2/"
    CACHE STRING "Download page of the webview runtime quoted by the diagnostics page")
# The client key identifies this program to the service (64 lower-case hex digits). Release builds set
# their own; this default only serves development against the loopback service.
set(QUENDAL_CLIENT_KEY "0d2f7c4e9a1b3c5d7e9f0a2b4c6d8e0f1a3b5c7d9e1f2a4b6c8d0e2f4a6b8c0d" CACHE STRING
    "Client key sent in the X-Quendal-Client header")
# Public key (minisign text, base64 once more) that verifies update packages.
set(QUENDAL_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjQ3QjA5MzJBMDU4MDNFRgpSV1R2QTFpZ01nbDdaRStNNVFjOWlDRE1GNDl4MUlsdmsrSnJvR0t5NjJrV1pJeGVkSmFjRGRORgo="
    CACHE STRING "Update signature public key")

if(NOT QUENDAL_CLIENT_KEY MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "QUENDAL_CLIENT_KEY must be lower-case hexadecimal digits")
endif()

if(QUENDAL_TEST_BUILD)
  set(QUENDAL_TEST_BUILD_VALUE true)
else()
  set(QUENDAL_TEST_BUILD_VALUE false)
endif()

set(QUENDAL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/context/identity.h.in ${QUENDAL_GENERATED_DIR}/context/identity.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/context/build_settings_values.h.in
               ${QUENDAL_GENERATED_DIR}/context/build_settings_values.h @ONLY)
