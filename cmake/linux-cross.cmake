# Cross-builds for Linux on another processor with Debian's cross compilers
# (g++-<triplet>), linking everything into one static program that qemu in user mode runs.
# scripts/cross.sh gives the three settings:
#   IS6CAB_CROSS_TRIPLET   the GNU triplet of the target, e.g. s390x-linux-gnu
#   IS6CAB_CROSS_SYSROOT   a folder holding the target's zlib and libdeflate (usr/include and
#                          usr/lib/<triplet>), or /usr where multiarch installed them
#   IS6CAB_CROSS_EMULATOR  the program that runs the target's programs here (qemu-<cpu>-static)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES IS6CAB_CROSS_TRIPLET IS6CAB_CROSS_SYSROOT
                                         IS6CAB_CROSS_EMULATOR)
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${IS6CAB_CROSS_TRIPLET}")

set(CMAKE_C_COMPILER ${IS6CAB_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${IS6CAB_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${IS6CAB_CROSS_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR ${IS6CAB_CROSS_EMULATOR})

set(CMAKE_FIND_ROOT_PATH /usr/${IS6CAB_CROSS_TRIPLET} ${IS6CAB_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: the program runs without the target's shared libraries. CMake's
# platform files, read after this one, would look for shared ones first; the file given here
# is read after them, at the end of project().
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/static-libraries.cmake)
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
