# Run by CPack once the packages are made: adds the Built-Using field, which CPack cannot write,
# to each .deb's control file.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    set(tree "${CPACK_TOPLEVEL_DIRECTORY}/built-using")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND "${CPACK_DPKG_DEB_PROGRAM}" --raw-extract "${package}" "${tree}"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(READ "${tree}/DEBIAN/control" control)
    string(STRIP "${control}" control)  # CPack ends it with an empty line, which ends the stanza
    file(WRITE "${tree}/DEBIAN/control" "${control}\nBuilt-Using: ${CPACK_CASEREN_BUILT_USING}\n")
    execute_process(COMMAND "${CPACK_DPKG_DEB_PROGRAM}" --root-owner-group --build "${tree}"
                            "${package}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
  endif()
endforeach()
