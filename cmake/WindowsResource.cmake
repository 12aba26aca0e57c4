# lumetra_windows_resource(TARGET DESCRIPTION text [ICON file])
# On Windows, gives TARGET's .exe a version resource (shown under Properties >
# Details), the application manifest (cmake/WindowsManifest.xml.in: UTF-8 as its
# code page, per-monitor DPI awareness, long paths, the supported systems, the
# Common Controls 6 the system's dialogs draw themselves with) and,
# with ICON, the icon that Explorer and the task bar show. Elsewhere
# it does nothing, so the Linux build never needs a resource compiler.
function(lumetra_windows_resource target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(R "" "DESCRIPTION;ICON" "" ${ARGN})
  set(LUMETRA_RC_NAME ${target})
  set(LUMETRA_RC_DESCRIPTION "${R_DESCRIPTION}")
  set(LUMETRA_RC_ICON "")
  if(R_ICON)
    set(LUMETRA_RC_ICON "1 ICON \"${R_ICON}\"")
  endif()
  set(LUMETRA_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/WindowsManifest.xml.in ${LUMETRA_RC_MANIFEST} @ONLY)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/WindowsResource.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${LUMETRA_RC_MANIFEST})
endfunction()
