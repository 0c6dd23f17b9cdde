# Cross build for another Debian architecture (VELD_CROSS_ARCH: arm64, armhf, i386 or s390x) with
# Debian's cross compiler (g++-<triplet>), against a root of the target's libraries in
# VELD_CROSS_SYSROOT (made by cmake/cross-sysroot.sh when missing). The tests run under qemu-user
# with that root as the target's library prefix, as the Windows build's run under Wine.
set(arches arm64 armhf i386 s390x)
set(compilers aarch64-linux-gnu arm-linux-gnueabihf i686-linux-gnu s390x-linux-gnu)
set(triplets aarch64-linux-gnu arm-linux-gnueabihf i386-linux-gnu s390x-linux-gnu)  # multiarch
set(processors aarch64 arm i686 s390x)
set(emulators qemu-aarch64 qemu-arm qemu-i386 qemu-s390x)
list(FIND arches "${VELD_CROSS_ARCH}" index)
if(index LESS 0)
  message(FATAL_ERROR "VELD_CROSS_ARCH is '${VELD_CROSS_ARCH}', not one of ${arches}")
endif()
list(GET compilers ${index} compiler)
list(GET triplets ${index} triplet)
list(GET processors ${index} processor)
list(GET emulators ${index} emulator)
# A try_compile project reads this file again: it is given the same architecture and root.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELD_CROSS_ARCH VELD_CROSS_SYSROOT)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
set(CMAKE_C_COMPILER ${compiler}-gcc)
set(CMAKE_CXX_COMPILER ${compiler}-g++)

if(NOT IS_DIRECTORY ${VELD_CROSS_SYSROOT})
  message(STATUS "Unpacking the ${VELD_CROSS_ARCH} libraries into ${VELD_CROSS_SYSROOT}")
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/cross-sysroot.sh ${VELD_CROSS_ARCH} ${VELD_CROSS_SYSROOT}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CMAKE_SYSROOT ${VELD_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the target's .pc files, their paths under the root.
set(ENV{PKG_CONFIG_LIBDIR} ${VELD_CROSS_SYSROOT}/usr/lib/${triplet}/pkgconfig:${VELD_CROSS_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VELD_CROSS_SYSROOT})

# The emulator as one program, as CMake's test discovery wants it: qemu with the root given.
set(qemu_run ${VELD_CROSS_SYSROOT}.run)
file(CONFIGURE OUTPUT ${qemu_run} CONTENT "#!/bin/sh\nexec ${emulator} -L '${VELD_CROSS_SYSROOT}' \"$@\"\n")
file(CHMOD ${qemu_run} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu_run})
