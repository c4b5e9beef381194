# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads flavour).
# VARNOLT_WIN_DEPS names the prefix that scripts/install-win-deps fills with the libraries
# built from Debian's source packages; only that prefix and the mingw sysroot are searched.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT VARNOLT_WIN_DEPS)
  if(DEFINED ENV{VARNOLT_WIN_DEPS})
    set(VARNOLT_WIN_DEPS $ENV{VARNOLT_WIN_DEPS})
  else()
    set(VARNOLT_WIN_DEPS /var/cache/varnolt-win-deps/prefix)
  endif()
endif()
set(VARNOLT_WIN_DEPS ${VARNOLT_WIN_DEPS} CACHE PATH "Prefix of the Windows builds of the libraries")
# try_compile projects see the same variables.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNOLT_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${VARNOLT_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The program and the tests run under Wine without looking for the compiler's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
