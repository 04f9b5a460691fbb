# cpp-httplib, compiled into the program from the full single header of
# Debian's source package.
#
# Debian's libcpp-httplib-dev is a split build: its header only declares, and
# the limits that matter here are fixed inside the shared library. Among them
# url-encoded forms are capped at 8,192 bytes (a bare 413, whatever the program
# sets as its body limit), TCP_NODELAY is off (every small answer on a kept-alive
# connection then waits for the client's delayed ACK), connections are closed
# after 5 requests, the listen backlog is 5 and Brotli runs at its top quality.
# Built from the header, every one of these is decided here, the same for the
# Linux and the Windows program.

set(TAVERDO_QUELLEN "${CMAKE_BINARY_DIR}/quellen" CACHE PATH
    "Cache folder of Debian source packages the build takes headers from")
set(HTTPLIB_DIR "${TAVERDO_QUELLEN}/cpp-httplib")
if(NOT EXISTS "${HTTPLIB_DIR}/httplib.h")
  message(STATUS "Hole Debians Quellpaket cpp-httplib nach ${TAVERDO_QUELLEN}")
  execute_process(
    COMMAND sh "${CMAKE_SOURCE_DIR}/scripts/quellpakete.sh" "${TAVERDO_QUELLEN}" cpp-httplib
    RESULT_VARIABLE HTTPLIB_HOLEN)
  if(NOT HTTPLIB_HOLEN EQUAL 0 OR NOT EXISTS "${HTTPLIB_DIR}/httplib.h")
    message(FATAL_ERROR "Debians Quellpaket cpp-httplib konnte nicht geholt werden")
  endif()
endif()

# The largest request body the program accepts (uploads, long forms).
set(TAVERDO_KOERPER_MAX 67108864)

# The header is split into declarations and one implementation file, the way
# the upstream project's split.py does it, so the library is compiled once and
# not in every file that includes it.
# The library's static initialiser of OpenSSL is left out: OpenSSL sets
# itself up on first use, and an idle server that has signed nobody in and
# fetched nothing over HTTPS does not carry its tables (about 2 MB resident).
set(HTTPLIB_TEIL "${CMAKE_BINARY_DIR}/httplib")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${HTTPLIB_DIR}/httplib.h")
if(NOT EXISTS "${HTTPLIB_TEIL}/httplib.cc" OR "${HTTPLIB_DIR}/httplib.h" IS_NEWER_THAN "${HTTPLIB_TEIL}/httplib.cc"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${HTTPLIB_TEIL}/httplib.cc")
  file(MAKE_DIRECTORY "${HTTPLIB_TEIL}")
  execute_process(
    COMMAND awk -v h=${HTTPLIB_TEIL}/httplib.h -v c=${HTTPLIB_TEIL}/httplib.cc
      "BEGIN { print \"#include \\\"httplib.h\\\"\" > c; print \"namespace httplib {\" > c }
       index($0, \"// ------------------------------------------------------------------------\") { impl = !impl; next }
       impl && $0 == \"static SSLInit sslinit_;\" { next }
       impl { gsub(/inline /, \"\"); print > c; next }
       { print > h }
       END { print \"} // namespace httplib\" > c }"
      "${HTTPLIB_DIR}/httplib.h"
    RESULT_VARIABLE HTTPLIB_TEILEN)
  if(NOT HTTPLIB_TEILEN EQUAL 0)
    message(FATAL_ERROR "cpp-httplib konnte nicht geteilt werden")
  endif()
endif()

set(HTTPLIB_QUELLE "${HTTPLIB_TEIL}/httplib.cc")
if(WIN32)
  # The header maps poll() to WSAPoll() and undefines the mapping at its
  # end, before the implementation part that uses it.
  set(HTTPLIB_QUELLE "${HTTPLIB_TEIL}/httplib_windows.cc")
  file(CONFIGURE OUTPUT "${HTTPLIB_QUELLE}" CONTENT
    "#include \"httplib.h\"\n#define poll(fds, nfds, timeout) WSAPoll(fds, nfds, timeout)\n#include \"httplib.cc\"\n")
endif()

find_package(ZLIB REQUIRED)
add_library(httplib_voll STATIC "${HTTPLIB_QUELLE}")
# The library's own code is not held to the program's -Werror.
target_compile_options(httplib_voll PRIVATE -w)
# SYSTEM, and before /usr/include, so a split header of Debian's -dev
# package installed there is never picked up.
target_include_directories(httplib_voll SYSTEM PUBLIC "${HTTPLIB_TEIL}")
target_compile_definitions(httplib_voll PUBLIC
  CPPHTTPLIB_OPENSSL_SUPPORT
  CPPHTTPLIB_ZLIB_SUPPORT
  # No CPPHTTPLIB_BROTLI_SUPPORT: at the library's fixed top quality one big
  # page costs seconds of CPU; gzip is what the frame offers.
  # poll() instead of select(): no FD_SETSIZE ceiling (as Debian builds it).
  CPPHTTPLIB_USE_POLL
  # Forms of the program may be as large as any request body.
  TAVERDO_KOERPER_MAX=${TAVERDO_KOERPER_MAX}
  CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH=${TAVERDO_KOERPER_MAX}
  # Headers and body leave without waiting for the client's delayed ACK.
  CPPHTTPLIB_TCP_NODELAY=true
  # A browser keeps its connection for a whole working session of clicks.
  CPPHTTPLIB_KEEPALIVE_MAX_COUNT=1000
  # A burst of connections (a page with its assets from several browsers)
  # must not lose SYNs.
  CPPHTTPLIB_LISTEN_BACKLOG=128)
target_link_libraries(httplib_voll PUBLIC OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB Threads::Threads)
