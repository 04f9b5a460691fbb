# The libraries of Taverdo.exe, static, from the prefix that
# scripts/windows_bibliotheken.sh cross-builds from Debian's source
# packages. The targets carry the same names as those of the native build.
if(NOT EXISTS ${TAVERDO_WINDOWS_PREFIX}/.fertig)
  message(FATAL_ERROR "Windows-Bibliotheken fehlen: zuerst sh scripts/windows_bibliotheken.sh ${CMAKE_BINARY_DIR}")
endif()

# Static libraries only: the platform files of CMake put the DLL import
# libraries first again after the toolchain file.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# cpp-httplib: the full single header of Debian's source package.
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB INTERFACE ${TAVERDO_WINDOWS_PREFIX}/include)
target_compile_definitions(PkgConfig::HTTPLIB INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT)
target_link_libraries(PkgConfig::HTTPLIB INTERFACE /usr/x86_64-w64-mingw32/lib/libz.a)

set(OPENSSL_ROOT_DIR ${TAVERDO_WINDOWS_PREFIX})
set(OPENSSL_USE_STATIC_LIBS TRUE)
