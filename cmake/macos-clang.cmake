# Cross build of the macOS plug-in for one architecture, with Debian's clang,
# lld and llvm tools (16): CORVANE_MAC_ARCH is x86_64 (macOS 10.13 and later)
# or arm64 (macOS 11 and later). cmake/build-mac.sh builds both and joins them
# into one universal bundle with llvm-lipo.
#
# No Apple SDK: cmake/macos/sysroot holds the few C headers the C++ library's
# headers lean on and text stubs (.tbd) of the two system libraries the module
# links, libSystem and libc++; the C++ headers are Debian's libc++ (see
# cmake/macos/README.md).
set(CMAKE_SYSTEM_NAME Darwin)
if(NOT CORVANE_MAC_ARCH)
  set(CORVANE_MAC_ARCH x86_64)
endif()
if(CORVANE_MAC_ARCH STREQUAL "x86_64")
  set(CORVANE_MAC_MIN 10.13)
elseif(CORVANE_MAC_ARCH STREQUAL "arm64")
  set(CORVANE_MAC_MIN 11.0)
else()
  message(FATAL_ERROR "CORVANE_MAC_ARCH must be x86_64 or arm64, not '${CORVANE_MAC_ARCH}'")
endif()
set(CMAKE_SYSTEM_PROCESSOR ${CORVANE_MAC_ARCH})
set(CMAKE_OSX_ARCHITECTURES ${CORVANE_MAC_ARCH} CACHE STRING "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET ${CORVANE_MAC_MIN} CACHE STRING "" FORCE)
set(CMAKE_OSX_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/macos/sysroot CACHE PATH "" FORCE)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_MAC_ARCH)

set(CORVANE_LLVM_BIN /usr/lib/llvm-16/bin)
set(CMAKE_C_COMPILER ${CORVANE_LLVM_BIN}/clang)
set(CMAKE_CXX_COMPILER ${CORVANE_LLVM_BIN}/clang++)
set(CMAKE_C_COMPILER_TARGET ${CORVANE_MAC_ARCH}-apple-macos${CORVANE_MAC_MIN})
set(CMAKE_CXX_COMPILER_TARGET ${CORVANE_MAC_ARCH}-apple-macos${CORVANE_MAC_MIN})
set(CMAKE_AR ${CORVANE_LLVM_BIN}/llvm-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${CORVANE_LLVM_BIN}/llvm-ranlib CACHE FILEPATH "")
set(CMAKE_NM ${CORVANE_LLVM_BIN}/llvm-nm CACHE FILEPATH "")
set(CMAKE_STRIP ${CORVANE_LLVM_BIN}/llvm-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${CORVANE_LLVM_BIN}/llvm-objdump CACHE FILEPATH "")
set(CMAKE_INSTALL_NAME_TOOL ${CORVANE_LLVM_BIN}/llvm-install-name-tool CACHE FILEPATH "")

# With a sysroot given, clang looks for C headers only there, and for the C++
# headers beside itself: Debian's libc++ 16 in /usr/lib/llvm-16/include/c++/v1,
# after our __config_site, which keeps Apple's availability checks on.
set(CMAKE_CXX_FLAGS_INIT "-isystem ${CMAKE_CURRENT_LIST_DIR}/macos/libc++")
# lld's Mach-O linker, against the stubs in the sysroot only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld")

# The compiler checks compile without linking: the stubs carry only what the
# module needs, not what a test program would.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH ${CMAKE_OSX_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Optimised, without debug info (cache entries: the platform files would
# append to the _INIT flags).
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "")
