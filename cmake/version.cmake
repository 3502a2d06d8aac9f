# cmake -P cmake/version.cmake: caseren's version, as project() in CMakeLists.txt gives it, on
# standard output. The scripts read it so: version=$(cmake -P cmake/version.cmake).
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt" project REGEX "^project\\(caseren ")
if(NOT project MATCHES "^project\\(caseren VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)[ )]")
  message(FATAL_ERROR "CMakeLists.txt: no project(caseren VERSION X.Y.Z ...)")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${CMAKE_MATCH_1}")
