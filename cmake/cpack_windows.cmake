# Read by CPack before it makes the Windows zip. The linker leaves the PE header's time stamp 0
# (--no-insert-timestamp), but strip, which the package's install runs, stamps the file again,
# with SOURCE_DATE_EPOCH where that is set, else with the time: 0 keeps it as the link made it.
# (The zip's own entries get the last commit's time: cmake/release_files.cmake sets its own.)
set(ENV{SOURCE_DATE_EPOCH} 0)
