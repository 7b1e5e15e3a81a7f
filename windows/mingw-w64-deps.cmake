# The MinGW-w64 toolchain with the libraries that windows/deps.sh built:
#   cmake -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64-deps.cmake -DTAVRO_WIN_PREFIX=<prefix>
# Test programs run under Wine (windows/wine-run.sh), so ctest drives them.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVRO_WIN_PREFIX)
if(NOT TAVRO_WIN_PREFIX)
  message(FATAL_ERROR "TAVRO_WIN_PREFIX is not set: pass the prefix windows/deps.sh prints")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${TAVRO_WIN_PREFIX})
set(CMAKE_PREFIX_PATH ${TAVRO_WIN_PREFIX})
# pkg-config sees the Windows libraries only.
set(ENV{PKG_CONFIG_LIBDIR} ${TAVRO_WIN_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# Qt's build tools (moc, rcc, uic) are the host's own, of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
set(CMAKE_CROSSCOMPILING_EMULATOR env TAVRO_WIN_PREFIX=${TAVRO_WIN_PREFIX}
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh CACHE STRING "")
