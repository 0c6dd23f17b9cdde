# The Windows ZIP (`cpack -G ZIP` in build-windows/): the tools in bin\, each tool's manual as an
# HTML page in doc\, README.txt for Windows operators, the project's README and copyright, and both
# sample boards in examples\.
find_program(MANDOC mandoc REQUIRED)
set(manuals)
foreach(tool IN LISTS tools)
  set(manual ${CMAKE_CURRENT_BINARY_DIR}/${tool}.html)
  add_custom_command(OUTPUT ${manual}
    COMMAND ${MANDOC} -T html -O man=%N.html ${PROJECT_SOURCE_DIR}/man/${tool}.1 > ${manual}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${tool}.1 VERBATIM)
  list(APPEND manuals ${manual})
endforeach()
add_custom_target(veld_manuals ALL DEPENDS ${manuals})

install(FILES ${manuals} ${PROJECT_SOURCE_DIR}/README.md copyright DESTINATION doc)
install(FILES README-Windows.txt DESTINATION . RENAME README.txt)

set(CPACK_PACKAGE_NAME veldor-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME veldor-tools-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
