# Cross-compiling for Windows x86 with Debian's mingw-w64 (the win32 thread
# model, which needs no libwinpthread). cmake/common.cmake adds SSE2
# arithmetic for 32-bit x86.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
