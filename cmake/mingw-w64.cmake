# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX
# thread model, for std::thread), as scripts/build-windows does:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The programs link libstdc++, libgcc and winpthread statically, so that
# they need no DLL beside them; ctest runs the tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KOB_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KOB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KOB_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KOB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static zlib (libz.a), never the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run through scripts/wine-run, which keeps one Wine prefix per build
# folder and Wine's own messages quiet.
get_filename_component(kob_source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${kob_source_dir}/scripts/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
