# The system packages the build links against (installed by scripts/install-deps).
# Each one becomes an imported target under the dep:: prefix.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(Boost 1.74 REQUIRED COMPONENTS thread filesystem system date_time regex)

pkg_check_modules(THRIFT REQUIRED IMPORTED_TARGET thrift)
add_library(dep::thrift ALIAS PkgConfig::THRIFT)
find_program(THRIFT_COMPILER thrift REQUIRED)

pkg_check_modules(LOG4CPLUS REQUIRED IMPORTED_TARGET log4cplus)
add_library(dep::log4cplus ALIAS PkgConfig::LOG4CPLUS)

find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)

pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
add_library(dep::cryptopp ALIAS PkgConfig::CRYPTOPP)

# Volume probing (file-system UUID and label) and the device node of a device number.
pkg_check_modules(BLKID REQUIRED IMPORTED_TARGET blkid)
add_library(dep::blkid ALIAS PkgConfig::BLKID)

# Process capabilities.
pkg_check_modules(LIBCAP REQUIRED IMPORTED_TARGET libcap)
add_library(dep::cap ALIAS PkgConfig::LIBCAP)

# sd-login: the user logins logind knows.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
add_library(dep::systemd ALIAS PkgConfig::SYSTEMD)

pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
add_library(dep::minizip ALIAS PkgConfig::MINIZIP)

find_path(RAPIDXML_INCLUDE_DIR rapidxml/rapidxml.hpp REQUIRED)
add_library(dep_rapidxml INTERFACE)
target_include_directories(dep_rapidxml SYSTEM INTERFACE ${RAPIDXML_INCLUDE_DIR})
add_library(dep::rapidxml ALIAS dep_rapidxml)

if(KORVELAV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

find_program(DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)

# HTTP/1.x parsing of the network-filter kit (libhttp-parser-dev ships no pkg-config file).
find_path(HTTP_PARSER_INCLUDE_DIR http_parser.h REQUIRED)
find_library(HTTP_PARSER_LIBRARY NAMES http_parser REQUIRED)
add_library(dep_http_parser INTERFACE)
target_include_directories(dep_http_parser SYSTEM INTERFACE ${HTTP_PARSER_INCLUDE_DIR})
target_link_libraries(dep_http_parser INTERFACE ${HTTP_PARSER_LIBRARY})
add_library(dep::http_parser ALIAS dep_http_parser)
# Diversion rules (nftables) and socket diagnostics of the network-filter kit's proxy backend.
pkg_check_modules(NFTABLES REQUIRED IMPORTED_TARGET libnftables)
add_library(dep::nftables ALIAS PkgConfig::NFTABLES)
pkg_check_modules(MNL REQUIRED IMPORTED_TARGET libmnl)
add_library(dep::mnl ALIAS PkgConfig::MNL)
# MIME messages of the mail check.
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
add_library(dep::gmime ALIAS PkgConfig::GMIME)
# JSON reading for tools/mkres (the resource-script compiler).
find_package(nlohmann_json 3 REQUIRED)
# The drawing layer of platform/ui: regions, shapes, text, PNG and GIF.
pkg_check_modules(UIDRAW REQUIRED IMPORTED_TARGET cairo pixman-1 fontconfig freetype2 harfbuzz libpng)
add_library(dep::uidraw ALIAS PkgConfig::UIDRAW)
# Unicode case mapping and folding of the windowing layer's text.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
add_library(dep::icu ALIAS PkgConfig::ICU)
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)
find_library(GIF_LIBRARY NAMES gif REQUIRED)
add_library(dep_gif INTERFACE)
target_include_directories(dep_gif SYSTEM INTERFACE ${GIF_INCLUDE_DIR})
target_link_libraries(dep_gif INTERFACE ${GIF_LIBRARY})
add_library(dep::gif ALIAS dep_gif)
# Regular expressions of the masked edit field.
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
add_library(dep::pcre2 ALIAS PkgConfig::PCRE2)
# The XML document model of the skin engine.
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
add_library(dep::libxml2 ALIAS PkgConfig::LIBXML2)
# XHTML fragments to RTF for the rich labels of the interface program.
pkg_check_modules(LIBXSLT REQUIRED IMPORTED_TARGET libxslt)
add_library(dep::libxslt ALIAS PkgConfig::LIBXSLT)
# The X11 desktop backend of the windowing layer (xcb and its extensions, xkbcommon for keys);
# XTEST only for the tests and benchmarks that send input to an X server.
pkg_check_modules(X11XCB REQUIRED IMPORTED_TARGET
  xcb xcb-shm xcb-shape xcb-xfixes xcb-render xcb-icccm xcb-ewmh xcb-xkb xkbcommon xkbcommon-x11)
add_library(dep::xcb ALIAS PkgConfig::X11XCB)
pkg_check_modules(XCBXTEST REQUIRED IMPORTED_TARGET xcb-xtest)
add_library(dep::xcb_xtest ALIAS PkgConfig::XCBXTEST)

# The page view's HTML and CSS layout engine (its packaged config names no include folder).
find_library(LITEHTML_LIBRARY litehtml REQUIRED)
find_path(LITEHTML_INCLUDE_DIR litehtml.h PATH_SUFFIXES litehtml REQUIRED)
add_library(dep_litehtml INTERFACE)
target_include_directories(dep_litehtml SYSTEM INTERFACE ${LITEHTML_INCLUDE_DIR})
target_compile_definitions(dep_litehtml INTERFACE LITEHTML_UTF8)
target_link_libraries(dep_litehtml INTERFACE ${LITEHTML_LIBRARY})
add_library(dep::litehtml ALIAS dep_litehtml)
