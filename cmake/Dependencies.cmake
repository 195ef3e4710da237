# Every system library the project links, as imported targets (their headers count as system headers).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0 gio-2.0)
pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4)
# Xlib: the mirror window is placed on its screen, and the renderer choice asks the X server for direct rendering.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(ADWAITA REQUIRED IMPORTED_TARGET libadwaita-1)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0)
pkg_check_modules(WEBKIT_WEB_PROCESS REQUIRED IMPORTED_TARGET webkitgtk-web-process-extension-6.0)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# Host names: UTS #46 (IDNA2008) and the UTS #39 look-alike checks, the same library the engine reads names with.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(THRIFT REQUIRED IMPORTED_TARGET thrift)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(XML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)

# Loopback servers of the tests and benchmarks. Debian's cpp-httplib keeps part of its code in a shared library.
if(QUIVEN_BUILD_TESTS OR QUIVEN_BUILD_BENCH)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  # A secure server's own handshakes (which certificate a client is shown).
  pkg_check_modules(SSL REQUIRED IMPORTED_TARGET libssl)
endif()
if(QUIVEN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # The journeys read the screen with the OCR library in their own process.
  pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
endif()
if(QUIVEN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  # The JSON benchmark's peer (header only).
  pkg_check_modules(RAPIDJSON REQUIRED IMPORTED_TARGET RapidJSON)
endif()
