# GoogleTest for the cross builds (Windows, other Debian architectures), compiled from the sources
# Debian's libgtest-dev ships.
set(googletest_source /usr/src/googletest)
if(EXISTS ${googletest_source}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(target gtest gtest_main gmock gmock_main)
    target_compile_options(${target} PRIVATE -w)  # not our code: our warnings do not apply
  endforeach()
  set(GTest_FOUND TRUE)  # its own CMake names the targets GTest::gtest and GTest::gtest_main
endif()
