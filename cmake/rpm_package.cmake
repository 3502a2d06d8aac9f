# Run by CPack's External generator for the rpm preset (cmake/packaging.cmake): caseren's source
# tarball, as the release has it (packaging/source-tarball, the checkout as it is), the spec file
# filled in from packaging/rpm/caseren.spec.in, and rpmbuild: first the source RPM, then the
# binary RPM rebuilt from it, as anyone who rebuilds the source RPM does, so that both give the
# same bytes. The licence of the whole package is caseren's and those of the libraries that the
# link maps show linked into its programs.
set(top "${CPACK_TOPLEVEL_DIRECTORY}/rpmbuild")
file(REMOVE_RECURSE "${top}")
file(MAKE_DIRECTORY "${top}/SOURCES" "${top}/SPECS")
set(epoch "${CPACK_CASEREN_SOURCE_DATE_EPOCH}")
set(version "${CPACK_PACKAGE_VERSION}")
set(arch "${CPACK_CASEREN_ARCH}")

find_program(BASH_PROGRAM bash REQUIRED)
execute_process(COMMAND "${BASH_PROGRAM}" "${CPACK_CASEREN_SOURCE_DIR}/packaging/source-tarball"
                        --as-it-is "${CPACK_CASEREN_SOURCE_DIR}" "${top}/SOURCES" "${epoch}"
                        "${CPACK_CASEREN_BINARY_DIR}"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

file(STRINGS "${CPACK_CASEREN_LINKED}" linked ENCODING UTF-8)
set(licences "MIT")
foreach(line IN LISTS linked)
  string(REPLACE "\t" ";" fields "${line}")
  list(GET fields 7 licence)
  if(licence MATCHES " (AND|OR) ")  # WITH binds before AND, as SPDX has it
    set(licence "(${licence})")
  endif()
  list(APPEND licences "${licence}")
endforeach()
list(REMOVE_DUPLICATES licences)
list(JOIN licences " AND " LICENSE)
# Each library linked in, by its upstream's name as Fedora has it, at its upstream version (the
# Debian version without its epoch and revision): Provides: bundled(glibc) = 2.36, and the like.
set(bundled)
foreach(line IN LISTS linked)
  string(REPLACE "\t" ";" fields "${line}")
  list(GET fields 2 package)
  list(GET fields 3 package_version)
  if(package MATCHES "^libc6-dev")
    set(upstream glibc)
  elseif(package MATCHES "^libstdc\\+\\+-[0-9]+-dev")
    set(upstream "libstdc++")
  elseif(package MATCHES "^libgcc-[0-9]+-dev")
    set(upstream libgcc)
  elseif(package MATCHES "^musl-dev")
    set(upstream musl)
  else()
    set(upstream "${package}")
  endif()
  string(REGEX REPLACE "^[0-9]+:" "" package_version "${package_version}")
  string(REGEX REPLACE "-[^-]*$" "" package_version "${package_version}")
  list(APPEND bundled "Provides: bundled(${upstream}) = ${package_version}")
endforeach()
list(REMOVE_DUPLICATES bundled)
list(SORT bundled)
list(JOIN bundled "\n" PROVIDES)
set(VERSION "${version}")
set(EPOCH "${epoch}")
set(MAINTAINER "${CPACK_CASEREN_MAINTAINER}")
set(DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CHANGELOG "${CPACK_CASEREN_RPM_CHANGELOG}")
foreach(dir PREFIX BINDIR LIBEXECDIR MANDIR DOCDIR)
  set(${dir} "${CPACK_CASEREN_${dir}}")
endforeach()
configure_file("${CPACK_CASEREN_SOURCE_DIR}/packaging/rpm/caseren.spec.in"
               "${top}/SPECS/caseren.spec" @ONLY)

# The source RPM keeps its two files' modes: the same whatever the builder's umask.
file(CHMOD "${top}/SOURCES/caseren-${version}.tar.gz" "${top}/SPECS/caseren.spec"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

find_program(RPMBUILD_PROGRAM rpmbuild REQUIRED)
set(ENV{LC_ALL} C)
set(ENV{TZ} UTC0)
set(srpm "${top}/SRPMS/caseren-${version}-1.src.rpm")
set(rpm "${top}/RPMS/${arch}/caseren-${version}-1.${arch}.rpm")
# rpm's own scripts name its folders unquoted (%license's copy into the build root), and break
# where their path holds a blank: rpmbuild takes them through a symbolic link in a folder of /tmp.
execute_process(COMMAND mktemp -d /tmp/caseren-rpmbuild.XXXXXXXX OUTPUT_VARIABLE link_dir
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(CREATE_LINK "${top}" "${link_dir}/rpmbuild" SYMBOLIC)
# The source RPM's header names an architecture too, the machine's (i386 under setarch linux32)
# unless told: both steps are told the compiler's. Its header keeps the spec file as %setup
# expands it, with the folders it unpacks from and into: the source RPM is made in SOURCES,
# through names that are the same for every build, /proc/self/cwd, which -bs only reads the
# tarball through and never builds in. The binary RPM is built from it as anyone rebuilds it, in
# rpmbuild's own folders, with --nodeps as Debian's rpm has no database of the BuildRequires.
set(source_step --define "_sourcedir /proc/self/cwd" --define "_builddir /proc/self/cwd/BUILD"
                --define "_srcrpmdir ${link_dir}/rpmbuild/SRPMS" --target "${arch}" -bs
                "${top}/SPECS/caseren.spec")
set(binary_step --nodeps --target "${arch}" --rebuild "${srpm}")
foreach(step source_step binary_step)
  set(step ${${step}})
  execute_process(COMMAND "${RPMBUILD_PROGRAM}" --define "_topdir ${link_dir}/rpmbuild" ${step}
                  WORKING_DIRECTORY "${top}/SOURCES"
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
  if(failed)
    break()
  endif()
endforeach()
file(REMOVE "${link_dir}/rpmbuild")
file(REMOVE_RECURSE "${link_dir}")
if(failed)
  message(FATAL_ERROR "rpmbuild ${step} failed:\n${output}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${srpm}" "${rpm}")
