# Cross build for Windows x64 with mingw-w64 (Debian: g++-mingw-w64-x86-64).
#   cmake -S . -B build/mingw --toolchain cmake/mingw-w64.cmake -DQEL_BUILD_TESTS=OFF
# The headless test host is Linux only, so tests are off in this build.
# GLEW for mingw is not packaged: tools/windows_build.sh prepares its header and
# an import library for glew32.dll and passes them as GLEW_INCLUDE_DIR and
# GLEW_SHARED_LIBRARY_RELEASE.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QEL_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "mingw-w64 tool prefix")
set(CMAKE_C_COMPILER ${QEL_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${QEL_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${QEL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The DLL carries its own C and C++ runtime: a host loads it without any
# mingw runtime DLL beside it.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
