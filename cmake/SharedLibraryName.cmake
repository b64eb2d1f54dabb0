# tamrivo_soname(VAR NAME DIRS) sets VAR to the name the loader knows the shared library
# libNAME by (its SONAME, e.g. libzip.so.4), as linked from DIRS or the system's folders.
function(tamrivo_soname var name dirs)
  find_library(library_${name} NAMES ${name} HINTS ${dirs} NO_CACHE REQUIRED)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${library_${name}}" OUTPUT_VARIABLE headers
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT headers MATCHES "SONAME +([^\n]+)")
    message(FATAL_ERROR "no SONAME in ${library_${name}}")
  endif()
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
