# The Windows ZIP (`cpack -G ZIP` in build-windows/): the tools in bin\, each tool's manual as an
# HTML page in doc\ with the copyright, README.txt for Windows operators (with CR LF line ends, as
# Notepad and type show them), and both sample boards in examples\. Every entry is dated
# SOURCE_DATE_EPOCH when it is set, so that two builds of one source give the same bytes.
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

set(CPACK_PACKAGE_NAME veldor-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME veldor-tools-${PROJECT_VERSION}-win64)

install(FILES ${manuals} copyright DESTINATION doc)
configure_file(README-Windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/source_date.cmake)
# Folders 0755 whatever the builder's umask (files are installed 0644 and programs 0755).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
