# Cross-building for 64-bit Windows with Debian's mingw-w64 (POSIX threads
# flavour, for std::thread), linked statically so the programs need no DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VARNISKII_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "mingw-w64 target")
set(CMAKE_C_COMPILER ${VARNISKII_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNISKII_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNISKII_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VARNISKII_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
