# An uninstall that stays in the prefix, for an install made by cmake --install: PREFIX/share/
# caseren/uninstall removes the files that the installs into that prefix put there, listed beside
# it, and caseren's own folders. The list is the prefix's own, so that an install elsewhere later
# leaves it as it is, and its paths are relative to the prefix, which the script finds from where
# it is. Not in the packages, whose manager removes them, nor in an install staged under DESTDIR,
# which is made for one. Nor where someone but root and the installer could change the folder it
# would be in (packaging/install/folder_check.sh): they could replace the uninstall that root runs,
# or name any file in its list. An earlier install's list is taken in only where nobody else could
# have changed it.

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
set(folder_check "${PROJECT_SOURCE_DIR}/packaging/install/folder_check.sh")
file(READ "${folder_check}" CASEREN_FOLDER_CHECK)
configure_file("${PROJECT_SOURCE_DIR}/packaging/install/uninstall.in"
               "${PROJECT_BINARY_DIR}/packaging/uninstall" @ONLY)

install(CODE "set(caseren_uninstall \"${PROJECT_BINARY_DIR}/packaging/uninstall\")
              set(caseren_uninstall_dir \"${CASEREN_UNINSTALL_DIR}\")
              set(caseren_folder_check \"${folder_check}\")")
install(CODE [[
  # Why someone else could change the folder or file at `path`, in `problem`; empty where nobody
  # could.
  function(caseren_problem check path)
    execute_process(COMMAND sh -c ". \"$1\" && ${check} \"$2\"" sh "${caseren_folder_check}"
                            "${path}" OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(problem "${found}" PARENT_SCOPE)
  endfunction()
  set(folder "${CMAKE_INSTALL_PREFIX}/${caseren_uninstall_dir}")
  if("$ENV{DESTDIR}" STREQUAL "")
    file(MAKE_DIRECTORY "${folder}")
    caseren_problem(folder_problem "${folder}")
  endif()
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
  elseif(NOT problem STREQUAL "")
    message(WARNING "${problem}: someone else could replace an uninstall in ${folder}, so none is "
                    "installed there; to remove caseren, remove what this install put in "
                    "${CMAKE_INSTALL_PREFIX} by hand")
  else()
    # What this install put in the prefix, with what earlier ones did, relative to the prefix.
    set(files "${caseren_uninstall_dir}/uninstall" "${caseren_uninstall_dir}/installed-files")
    if(EXISTS "${folder}/installed-files" OR IS_SYMLINK "${folder}/installed-files")
      caseren_problem(file_problem "${folder}/installed-files")
      if(problem STREQUAL "")
        file(STRINGS "${folder}/installed-files" earlier)
        list(APPEND files ${earlier})
      else()
        message(WARNING "${problem}: the earlier installs' list is not taken; this install's "
                        "replaces it")
      endif()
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
    # Gone first: file(INSTALL) keeps a file that seems as new as the one it installs, as the list
    # of an install made within the same second is.
    file(REMOVE "${folder}/uninstall" "${folder}/installed-files")
    file(INSTALL "${caseren_uninstall}" DESTINATION "${folder}"
         PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                     WORLD_EXECUTE)
    file(INSTALL "${list_file}/installed-files" DESTINATION "${folder}"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
]])
