# Cross-compiling for Windows x86 with Debian's mingw-w64 (the win32 thread
# model, which needs no libwinpthread). Arithmetic in SSE2 registers: x87's
# wider intermediates would give other bits than the 64-bit builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MINGW_TRIPLE i686-w64-mingw32)
set(MINGW_ARCH_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
