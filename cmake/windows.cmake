# The libraries of Taverdo.exe, static, from the prefix that
# scripts/windows_bibliotheken.sh cross-builds from Debian's source
# packages, found through pkg-config and CMake's package files there.
if(NOT EXISTS ${TAVERDO_WINDOWS_PREFIX}/.fertig)
  message(FATAL_ERROR "Windows-Bibliotheken fehlen: zuerst sh scripts/windows_bibliotheken.sh ${CMAKE_BINARY_DIR}")
endif()

# Static libraries only: the platform files of CMake put the DLL import
# libraries first again after the toolchain file.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# cpp-httplib comes from cmake/httplib.cmake, as for the Linux program.
set(OPENSSL_ROOT_DIR ${TAVERDO_WINDOWS_PREFIX})
set(OPENSSL_USE_STATIC_LIBS TRUE)
