# Cross build for 64-bit ARM Linux with Debian's cross compilers (g++-aarch64-linux-gnu) and the arm64 builds of
# the libraries installed beside the machine's own (dpkg --add-architecture arm64). The test programs run under
# qemu-user, so ctest and gtest_discover_tests work as on a native build. scripts/arm64.sh uses this file:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The libraries' pkg-config files for arm64 only, never the machine's own.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The cross C library's folder as the root that qemu looks in first for the dynamic loader and libraries; the
# multiarch libraries (/usr/lib/aarch64-linux-gnu) are found through the loader's usual search.
find_program(ZELVARIN_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELVARIN_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
