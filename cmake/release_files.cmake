# Run by CPack once the packages are made: remakes each so that a build of the same commit gives
# the same bytes, by whichever user, in whichever folder, under whichever umask, at whichever time,
# and writes SHA256SUMS beside them. CPack's own archives keep the builder's uid and gid, each
# file's time and the umask's folder modes, and its tarball holds no entry for its top folder (so
# that tar makes it by the unpacking user's umask): each package is unpacked into a tree, whose
# modes are set to 0755 for folders and programs and 0644 for the rest, and whose times to the
# packages' time (cmake/cpack_config.cmake), and packed again by tools that store no more than
# that, in name order:
#   .tar.gz  GNU tar (--sort=name, owner and group 0, the top folder too), then gzip -n
#   .deb     dpkg-deb --root-owner-group, which sorts, and takes its times from SOURCE_DATE_EPOCH
#   .zip     Info-ZIP zip -X (no uid, gid or extra time fields), with times in UTC
# An .rpm is signed over its header and payload and cannot be remade so: rpmbuild makes it
# reproducibly (packaging/rpm/caseren.spec.in), and it is only checked here.
set(epoch "${CPACK_CASEREN_SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
set(ENV{TZ} UTC0)
set(ENV{LC_ALL} C)

# tool(VAR NAME PACKAGE): the program NAME, or a stop that names the Debian package it is in.
function(tool var name package)
  find_program(${var} ${name})
  if(NOT ${var})
    message(FATAL_ERROR "Remaking the packages needs ${name} (Debian: ${package}).")
  endif()
endfunction()

# normalise(TREE): the modes and times every package stores.
function(normalise tree)
  tool(CHMOD_PROGRAM chmod coreutils)
  tool(FIND_PROGRAM find findutils)
  tool(TOUCH_PROGRAM touch coreutils)
  execute_process(COMMAND "${CHMOD_PROGRAM}" -R u=rwX,go=rX "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${FIND_PROGRAM}" "${tree}" -exec "${TOUCH_PROGRAM}" -h -d "@${epoch}"
                          {} + COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# unpack(PACKAGE TREE): the entries of the archive PACKAGE in TREE. cmake -E tar, in the C locale,
# opens no archive whose path holds a letter beyond ASCII, and says nothing: it is given the
# package's path from TREE, which holds none, and a package that gives no entry stops it.
function(unpack package tree)
  file(RELATIVE_PATH from_tree "${tree}" "${package}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${from_tree}" WORKING_DIRECTORY "${tree}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB entries "${tree}/*")
  if(NOT entries)
    message(FATAL_ERROR "${package}: nothing could be unpacked from it.")
  endif()
endfunction()

set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  if(name MATCHES "\\.json$")
    continue()  # the External generator's record of what it made, for CPack alone
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/remade")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}")
  if(name MATCHES "\\.deb$")
    tool(DPKG_DEB_PROGRAM dpkg-deb dpkg)
    execute_process(COMMAND "${DPKG_DEB_PROGRAM}" --raw-extract "${package}" "${tree}"
                    COMMAND_ERROR_IS_FATAL ANY)
    # The helper linked against musl names it, in a field CPack cannot write.
    if(CPACK_CASEREN_BUILT_USING)
      file(READ "${tree}/DEBIAN/control" control)
      string(STRIP "${control}" control)  # CPack ends it with an empty line, which ends the stanza
      file(WRITE "${tree}/DEBIAN/control" "${control}\nBuilt-Using: ${CPACK_CASEREN_BUILT_USING}\n")
    endif()
    normalise("${tree}")
    execute_process(COMMAND "${DPKG_DEB_PROGRAM}" --root-owner-group --build "${tree}" "${package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  elseif(name MATCHES "\\.tar\\.gz$")
    tool(TAR_PROGRAM tar tar)
    tool(GZIP_PROGRAM gzip gzip)
    unpack("${package}" "${tree}")
    file(GLOB top RELATIVE "${tree}" "${tree}/*")
    normalise("${tree}")
    execute_process(
      COMMAND "${TAR_PROGRAM}" -C "${tree}" --sort=name --format=gnu --owner=0 --group=0
              --numeric-owner "--mtime=@${epoch}" -cf - ${top}
      COMMAND "${GZIP_PROGRAM}" -9 -n
      OUTPUT_FILE "${package}" COMMAND_ERROR_IS_FATAL ANY)
  elseif(name MATCHES "\\.zip$")
    tool(ZIP_PROGRAM zip zip)
    unpack("${package}" "${tree}")
    normalise("${tree}")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/*")
    list(SORT files)
    file(REMOVE "${package}")
    execute_process(COMMAND "${ZIP_PROGRAM}" -q -X -D -9 "${package}" ${files}
                    WORKING_DIRECTORY "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  elseif(name MATCHES "\\.rpm$")
    # rpmbuild made it reproducibly (packaging/rpm/caseren.spec.in): it is left as it is, and
    # checked.
    tool(RPM_PROGRAM rpm rpm)
    execute_process(COMMAND "${RPM_PROGRAM}" --query --package --queryformat "%{BUILDTIME}"
                            "${package}"
                    OUTPUT_VARIABLE build_time RESULT_VARIABLE failed ERROR_VARIABLE errors)
    if(failed OR NOT build_time STREQUAL epoch)
      message(FATAL_ERROR "${package}: not an RPM of the time ${epoch}: ${build_time} ${errors}")
    endif()
  else()
    message(FATAL_ERROR "${package}: no way to remake a package of this kind.")
  endif()
  file(REMOVE_RECURSE "${tree}")
  file(SHA256 "${package}" sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
# CPack runs this on its own copies of the packages, then puts them in the package folder.
if(sums)
  file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${sums}")
  message(STATUS "The packages are made; their sums: ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
endif()
