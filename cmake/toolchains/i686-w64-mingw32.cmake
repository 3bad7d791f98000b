# The Windows program for i686 (see mingw-w64.cmake).
set(NESTORA_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
