# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model).
# Used with -DTAMRIVO_PLATFORM_ONLY=ON for the platform layer and its Windows tests,
# and with -DTAMRIVO_WINDOWS_SDK=<folder made by scripts/windows-sdk.sh> for the
# whole program, whose libraries are then looked up in that folder first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(TAMRIVO_WINDOWS_SDK "" CACHE PATH "Static Windows libraries made by scripts/windows-sdk.sh")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAMRIVO_WINDOWS_SDK)
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
if(TAMRIVO_WINDOWS_SDK)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${TAMRIVO_WINDOWS_SDK}")
  set(ENV{PKG_CONFIG_LIBDIR} "${TAMRIVO_WINDOWS_SDK}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables without the mingw runtime DLLs. Programs with a wide
# entry point (wmain) add -municode themselves.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
