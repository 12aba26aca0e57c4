# Puts what a Windows program built against Qt needs beside it at install time:
# the Qt DLLs it links, the Windows platform plugin and the native style plugin,
# and the MinGW runtime DLLs that the program and Qt share. Qt's own deploy tool
# (windeployqt) exists only in a Windows-hosted Qt, so a cross build copies the
# files itself; a native Windows build uses windeployqt.

# The MinGW runtime DLLs next to the compiler's libraries (empty if none: an MSVC
# or clang build has none to ship).
function(lumetra_mingw_runtime_dlls out)
  set(dlls "")
  if(MINGW OR CMAKE_CXX_COMPILER MATCHES "mingw")
    foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        # libwinpthread lives with the target's libraries, not the compiler's.
        find_file(path_${name} ${name} PATHS /usr/${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32/lib
          NO_CACHE NO_DEFAULT_PATH)
        set(path "${path_${name}}")
      endif()
      if(NOT EXISTS "${path}")
        message(FATAL_ERROR "MinGW runtime ${name} not found")
      endif()
      list(APPEND dlls "${path}")
    endforeach()
  endif()
  set(${out} "${dlls}" PARENT_SCOPE)
endfunction()

# lumetra_deploy_windows(TARGET DESTINATION) installs TARGET's Qt and runtime DLLs
# and plugins into DESTINATION (where TARGET itself is installed).
function(lumetra_deploy_windows target destination)
  if(NOT CMAKE_CROSSCOMPILING)
    qt_generate_deploy_app_script(TARGET ${target}
      FILENAME_VARIABLE deploy_script NO_UNSUPPORTED_PLATFORM_ERROR)
    install(SCRIPT ${deploy_script})
    return()
  endif()
  foreach(module Core Gui Widgets PrintSupport)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION ${destination})
  endforeach()
  install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
    DESTINATION ${destination}/platforms)
  if(TARGET Qt6::QWindowsVistaStylePlugin)
    install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>
      DESTINATION ${destination}/styles)
  endif()
  lumetra_mingw_runtime_dlls(runtime)
  install(FILES ${runtime} DESTINATION ${destination})
endfunction()
