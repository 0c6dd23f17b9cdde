# Run by CPack on the staged files before it packs them into the ZIP: each one dated
# SOURCE_DATE_EPOCH, where that is set, in place of the time of the build; and, as a ZIP's dates are
# local times, CPack packs them in UTC whatever the builder's time zone.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  file(GLOB_RECURSE staged LIST_DIRECTORIES TRUE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${staged}
                  COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{TZ} UTC0)
endif()
