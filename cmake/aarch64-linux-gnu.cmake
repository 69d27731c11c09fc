# Cross build for Linux on arm64 with Debian's g++-aarch64-linux-gnu, for the
# checks that run the module's arm64 arithmetic and the renderer's tests
# under qemu-aarch64 (no Mac runs here). Programs run through qemu-user with Debian's arm64 libraries.
# CORVANE_ARM64_CLANG=ON compiles with clang 16 instead (the compiler of the
# macOS arm64 slice), against the same cross g++'s libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CORVANE_ARM64_TRIPLE aarch64-linux-gnu)
if(CORVANE_ARM64_CLANG)
  set(CMAKE_CXX_COMPILER /usr/lib/llvm-16/bin/clang++)
  set(CMAKE_CXX_COMPILER_TARGET ${CORVANE_ARM64_TRIPLE})
else()
  set(CMAKE_CXX_COMPILER ${CORVANE_ARM64_TRIPLE}-g++)
endif()
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_ARM64_CLANG CORVANE_ARM64_PREFIX)
set(CMAKE_AR /usr/bin/${CORVANE_ARM64_TRIPLE}-gcc-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${CORVANE_ARM64_TRIPLE}-gcc-ranlib CACHE FILEPATH "")

# Libraries built for the target by cmake/test-mac.sh (GoogleTest, for the
# renderer's tests) are installed under CORVANE_ARM64_PREFIX; search there and
# in the toolchain's sysroot only.
set(CMAKE_FIND_ROOT_PATH /usr/${CORVANE_ARM64_TRIPLE})
if(CORVANE_ARM64_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CORVANE_ARM64_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64 -L /usr/${CORVANE_ARM64_TRIPLE})
# Test programs are listed when ctest runs (under the emulator), not after
# linking.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
