# Cross build of Taverdo.exe with Debian's mingw-w64 (64-bit, POSIX threads
# for std::thread and std::mutex). The C and C++ runtimes and winpthread are
# linked statically, so the program file needs nothing beside the system DLLs.
# The libraries come from the prefix that scripts/windows_bibliotheken.sh
# builds (TAVERDO_WINDOWS_PREFIX, by default <build>/prefix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAVERDO_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TAVERDO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVERDO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVERDO_MINGW}-windres)
set(CMAKE_AR ${TAVERDO_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TAVERDO_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# The toolchain file is read again for every compiler check, inside the
# same process and with the check's own binary folder: the prefix and the
# pkg-config environment are settled by the real configure run only.
get_property(TAVERDO_IN_PRUEFUNG GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT TAVERDO_IN_PRUEFUNG)
  if(NOT TAVERDO_WINDOWS_PREFIX)
    set(TAVERDO_WINDOWS_PREFIX ${CMAKE_BINARY_DIR}/prefix)
  endif()
  set(TAVERDO_WINDOWS_PREFIX ${TAVERDO_WINDOWS_PREFIX} CACHE PATH "Prefix of the cross-built libraries")
  # pkg-config looks only into the prefix, never at the host's libraries.
  set(ENV{PKG_CONFIG_LIBDIR} ${TAVERDO_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

set(CMAKE_FIND_ROOT_PATH ${TAVERDO_WINDOWS_PREFIX} /usr/${TAVERDO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(PKG_CONFIG_ARGN --static)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
