# Cross-compiling for 32-bit Windows with mingw-w64 (see mingw-x86_64.cmake). Tests run through
# wine's 32-bit loader, which Debian ships in wine32:i386.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUORVEL_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

find_program(QUORVEL_WINE32 NAMES wine PATHS /usr/lib/wine /usr/lib/i386-linux-gnu/wine
             NO_DEFAULT_PATH)
find_program(QUORVEL_WINE32 NAMES wine)
# Through wine-start.sh, which starts a program again where wine failed to start it at all.
set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-start.sh ${QUORVEL_WINE32})
