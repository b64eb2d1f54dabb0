# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model).
# Used with -DTAMRIVO_PLATFORM_ONLY=ON: only the platform layer and its Windows tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Self-contained executables without the mingw runtime DLLs. Programs with a wide
# entry point (wmain) add -municode themselves.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
