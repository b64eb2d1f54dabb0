# The JavaScript that the browser tasks run in pages lives in .js files of its own
# (src/core/<area>/scripts), each the body of a function that WebDriver runs with
# `arguments`, its result given by a top-level `return`. They are built into the
# program as constants of a generated header; the core has no Qt resource system.
#
# tamrivo_page_scripts(TARGET HEADER core/<area>/scripts.h NAMESPACE ns SCRIPTS a.js ...)
# gives TARGET the header, included as "core/<area>/scripts.h", with one
# `constexpr std::string_view` per script in NAMESPACE, named after its file
# (read_grid.js: kReadGrid).
set(TAMRIVO_PAGE_SCRIPTS_GENERATOR "${CMAKE_CURRENT_LIST_DIR}/page_scripts_header.cmake")

function(tamrivo_page_scripts target)
  cmake_parse_arguments(ARG "" "HEADER;NAMESPACE" "SCRIPTS" ${ARGN})
  set(header "${TAMRIVO_GENERATED_INCLUDE_DIR}/${ARG_HEADER}")
  list(TRANSFORM ARG_SCRIPTS PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  add_custom_command(OUTPUT "${header}"
    COMMAND "${CMAKE_COMMAND}" "-DHEADER=${header}" "-DNAMESPACE=${ARG_NAMESPACE}" "-DSCRIPTS=${ARG_SCRIPTS}"
            -P "${TAMRIVO_PAGE_SCRIPTS_GENERATOR}"
    DEPENDS ${ARG_SCRIPTS} "${TAMRIVO_PAGE_SCRIPTS_GENERATOR}"
    COMMENT "Page scripts into ${ARG_HEADER}"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}")
endfunction()
