# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which
# std::thread and GoogleTest need). Executables are linked statically, so they run under
# Wine or on Windows without any MinGW DLL beside them; tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARMAQ_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARMAQ_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARMAQ_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARMAQ_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARMAQ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(TARMAQ_WINE wine)
if(TARMAQ_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TARMAQ_WINE})
endif()
