# Cross build for 64-bit Windows with MinGW-w64, linked against the MinGW runtime
# DLLs (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) instead of statically.
# Used for Qt itself and for everything that links Qt: Qt's DLLs use the shared
# C++ runtime, so the program does too, and one runtime serves the whole process
# (exceptions, allocations and std types cross the Qt boundary safely). The
# runtime DLLs are copied beside the exe at install time.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
