# cmake -DOBJDUMP=PROGRAM -DEXE=FILE [-DFROM_MSVCRT=ON] -P imports_check.cmake
# FILE is a 32-bit Windows console program that needs no DLL that a plain Windows lacks; with
# FROM_MSVCRT, one that takes system() from msvcrt.dll itself. Reads what `objdump -p` says of
# its headers; every fault found is one line, and any fails the check.
execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE headers ERROR_VARIABLE error
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  string(STRIP "${error}" error)
  message(FATAL_ERROR "${EXE}: ${OBJDUMP} -p failed (${status}): ${error}")
endif()

set(faults "")
function(expect pattern what)
  if(NOT headers MATCHES "${pattern}")
    set(faults "${faults}${EXE}: missing: ${what}\n" PARENT_SCOPE)
  endif()
endfunction()
expect("file format pei-i386" "a PE32 image for Intel 80386")
expect("Magic[ \t]+010b" "the PE32 optional header")
expect("Subsystem[ \t]+00000003" "the console subsystem")

# The import table lists each DLL on a line "DLL Name: NAME", followed by the names taken from it,
# each the last word of a line of its own. (Brackets and semicolons would split CMake's lists.)
string(REGEX REPLACE "[][;]" " " headers_text "${headers}")
string(REPLACE "\n" ";" lines "${headers_text}")
set(dll "")
set(dlls "")
set(system_from_msvcrt OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name:[ \t]*([^ \t]+)")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND dlls "${dll}")
  elseif(dll STREQUAL "msvcrt.dll" AND line MATCHES "[ \t]system[ \t]*$")
    set(system_from_msvcrt ON)
  endif()
endforeach()

if(FROM_MSVCRT AND NOT system_from_msvcrt)
  set(faults "${faults}${EXE}: missing: system imported from msvcrt.dll\n")
endif()
if(NOT dlls)
  set(faults "${faults}${EXE}: missing: an import table\n")
endif()
# Everything it imports must come with Windows.
foreach(dll IN LISTS dlls)
  if(NOT dll MATCHES "^(kernel32|msvcrt|user32|advapi32|ntdll)\\.dll$")
    set(faults "${faults}${EXE}: imports a DLL that Windows does not ship: ${dll}\n")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "${faults}")
endif()
message(STATUS "${EXE}: PE32, console, imports ${dlls}")
