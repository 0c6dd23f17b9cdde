# The header-only libraries for a cross build, taken from the build machine: nlohmann-json and
# CLI11 need nothing of the target system, but their CMake packages point at the host's whole
# /usr/include, which a cross compiler must not see. Their headers alone are copied into the build
# directory and offered under the packages' target names.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(dir nlohmann CLI)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} not found (./test.sh installs nlohmann-json3-dev and libcli11-dev)")
  endif()
  file(COPY /usr/include/${dir} DESTINATION ${host_headers})
endforeach()
foreach(target nlohmann_json::nlohmann_json CLI11::CLI11)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
endforeach()
