# An uninstall that stays in the prefix, for an install made by cmake --install: PREFIX/share/
# caseren/uninstall removes the files that the installs into that prefix put there, listed beside
# it, and caseren's own folders. The list is the prefix's own, so that an install elsewhere later
# leaves it as it is, and its paths are relative to the prefix, which the script finds from where
# it is. Not in the packages, whose manager removes them, nor in an install staged under DESTDIR,
# which is made for one.

set(CASEREN_UNINSTALL_DIR "${CMAKE_INSTALL_DATADIR}/caseren")
set(own_folders "${CMAKE_INSTALL_LIBEXECDIR}/caseren" "${CMAKE_INSTALL_DOCDIR}"
                "${CASEREN_UNINSTALL_DIR}")
foreach(folder IN LISTS own_folders)
  if(IS_ABSOLUTE "${folder}")
    message(STATUS "${folder} is an absolute path, not one in the prefix: the install brings no "
                   "uninstall")
    return()
  endif()
endforeach()
# From the script's folder up to the prefix: a ".." for each of its folders.
string(REGEX REPLACE "[^/]+" ".." CASEREN_UNINSTALL_TO_PREFIX "${CASEREN_UNINSTALL_DIR}")
list(JOIN own_folders " " CASEREN_OWN_FOLDERS)
configure_file("${PROJECT_SOURCE_DIR}/packaging/install/uninstall.in"
               "${PROJECT_BINARY_DIR}/packaging/uninstall" @ONLY)

install(CODE "set(caseren_uninstall \"${PROJECT_BINARY_DIR}/packaging/uninstall\")
              set(caseren_uninstall_dir \"${CASEREN_UNINSTALL_DIR}\")")
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    set(folder "${CMAKE_INSTALL_PREFIX}/${caseren_uninstall_dir}")
    # What this install put in the prefix, with what earlier ones did, relative to the prefix.
    set(files "${caseren_uninstall_dir}/uninstall" "${caseren_uninstall_dir}/installed-files")
    if(EXISTS "${folder}/installed-files")
      file(STRINGS "${folder}/installed-files" earlier)
      list(APPEND files ${earlier})
    endif()
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      file(RELATIVE_PATH file "${CMAKE_INSTALL_PREFIX}" "${file}")
      list(APPEND files "${file}")
    endforeach()
    list(REMOVE_DUPLICATES files)
    list(SORT files)
    list(JOIN files "\n" list)
    get_filename_component(list_file "${caseren_uninstall}" DIRECTORY)
    file(WRITE "${list_file}/installed-files" "${list}\n")
    file(INSTALL "${caseren_uninstall}" DESTINATION "${folder}"
         PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                     WORLD_EXECUTE)
    file(INSTALL "${list_file}/installed-files" DESTINATION "${folder}"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
]])
