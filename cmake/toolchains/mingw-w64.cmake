# Cross-builds the Windows program with mingw-w64 for NESTORA_MINGW_PROCESSOR (set by the
# toolchain file that includes this one), with the posix thread model, which std::thread needs.
# The runtime is linked statically, so the program needs no DLL but Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${NESTORA_MINGW_PROCESSOR})
set(NESTORA_MINGW_TRIPLE ${NESTORA_MINGW_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${NESTORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NESTORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NESTORA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NESTORA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
