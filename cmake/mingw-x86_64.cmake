# Cross-compiling for 64-bit Windows with mingw-w64. The -posix compilers carry the threads
# library std::thread needs; everything links statically, so an .exe needs no mingw DLL beside it.
# Tests run through wine's 64-bit loader.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORVEL_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

find_program(QUORVEL_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(QUORVEL_WINE64 NAMES wine64 wine)
# Through wine-start.sh, which starts a program again where wine failed to start it at all.
set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-start.sh ${QUORVEL_WINE64})
