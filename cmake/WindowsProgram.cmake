# The one-file Windows program: pictures, templates, record-check rules and Qt's Korean translation in
# Qt's resource system, an icon, the version information and the application
# manifest, stripped, and signed when a key and certificate are given.
# A static Qt's imported targets (its platform plugin among them) must be known in the
# folder of the executable too, not only where the GUI library found them.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

set(TAMRIVO_QT_TRANSLATIONS_DIR "/usr/share/qt6/translations" CACHE PATH
    "Folder of qtbase_ko.qm (Debian's qt6-translations-l10n)")
set(TAMRIVO_SIGN_KEY "$ENV{TAMRIVO_SIGN_KEY}" CACHE FILEPATH "Code-signing private key (PEM); empty: unsigned")
set(TAMRIVO_SIGN_CERT "$ENV{TAMRIVO_SIGN_CERT}" CACHE FILEPATH "Code-signing certificate with its chain (PEM)")
set(TAMRIVO_SIGN_TIMESTAMP_URL "$ENV{TAMRIVO_SIGN_TIMESTAMP_URL}" CACHE STRING "Time-stamp server (optional)")

function(tamrivo_embed_resources target)
  set(data "${PROJECT_SOURCE_DIR}/resources")
  file(GLOB images CONFIGURE_DEPENDS "${data}/images/*.png")
  file(GLOB templates CONFIGURE_DEPENDS "${data}/templates/*.xlsx")
  file(GLOB rules CONFIGURE_DEPENDS "${data}/rules/*.txt")
  foreach(file IN LISTS images templates rules)
    get_filename_component(name "${file}" NAME)
    if(file IN_LIST images)
      set_source_files_properties("${file}" PROPERTIES QT_RESOURCE_ALIAS "images/${name}")
    elseif(file IN_LIST rules)
      set_source_files_properties("${file}" PROPERTIES QT_RESOURCE_ALIAS "rules/${name}")
    else()
      set_source_files_properties("${file}" PROPERTIES QT_RESOURCE_ALIAS "resources/${name}")
    endif()
  endforeach()
  qt_add_resources(${target} tamrivo_data PREFIX "/tamrivo/data" FILES ${images} ${templates} ${rules})

  set(translation "${TAMRIVO_QT_TRANSLATIONS_DIR}/qtbase_ko.qm")
  if(NOT EXISTS "${translation}")
    message(FATAL_ERROR "${translation} is missing (Debian package qt6-translations-l10n)")
  endif()
  qt_add_resources(${target} tamrivo_translations PREFIX "/translations" BASE "${TAMRIVO_QT_TRANSLATIONS_DIR}"
                   FILES "${translation}")
endfunction()

function(tamrivo_windows_resource_file target)
  string(REPLACE "." "," TAMRIVO_VERSION_COMMAS "${TAMRIVO_VERSION}")
  set(TAMRIVO_ICON "${PROJECT_SOURCE_DIR}/packaging/tamrivo.ico")
  set(TAMRIVO_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/tamrivo.manifest")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/tamrivo.manifest.in" "${TAMRIVO_MANIFEST}" @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/tamrivo.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/tamrivo.rc" @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/tamrivo.rc")
  set_property(SOURCE "${CMAKE_CURRENT_BINARY_DIR}/tamrivo.rc" APPEND PROPERTY OBJECT_DEPENDS
               "${TAMRIVO_ICON}" "${TAMRIVO_MANIFEST}")
endfunction()

function(tamrivo_sign_after_build target)
  if(NOT TAMRIVO_SIGN_KEY AND NOT TAMRIVO_SIGN_CERT)
    return()
  endif()
  if(NOT EXISTS "${TAMRIVO_SIGN_KEY}" OR NOT EXISTS "${TAMRIVO_SIGN_CERT}")
    message(FATAL_ERROR "Signing needs both TAMRIVO_SIGN_KEY and TAMRIVO_SIGN_CERT as existing files")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E env "TAMRIVO_SIGN_KEY=${TAMRIVO_SIGN_KEY}" "TAMRIVO_SIGN_CERT=${TAMRIVO_SIGN_CERT}"
            "TAMRIVO_SIGN_TIMESTAMP_URL=${TAMRIVO_SIGN_TIMESTAMP_URL}"
            bash "${PROJECT_SOURCE_DIR}/scripts/sign-windows.sh" "$<TARGET_FILE:${target}>"
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()

function(tamrivo_windows_program target)
  tamrivo_embed_resources(${target})
  tamrivo_windows_resource_file(${target})
  target_link_options(${target} PRIVATE "$<$<CONFIG:Release>:-s>")
  tamrivo_sign_after_build(${target})
endfunction()
