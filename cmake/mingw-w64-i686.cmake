# The 32-bit Windows build: the 64-bit settings with the i686 compilers.
set(VARNISKII_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "mingw-w64 target")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
set(CMAKE_SYSTEM_PROCESSOR i686)
