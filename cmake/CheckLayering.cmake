# Checks the #include lines of every source file against the layering table.
# Runs inside the configure step (include()) and on its own as
#   cmake -DLUMETRA_SOURCE_DIR=<source tree> -P cmake/CheckLayering.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# FOLDER: the folders whose headers its files may include besides its own.
# "*" means any. Adding a folder means adding a line here.
set(lumetra_layers
  "affinity:"
  "engine:"
  "wakeup:"
  "serial:wakeup affinity"
  "journal:engine affinity"
  "hardcopy:engine"
  "printout:engine journal hardcopy qtimage"
  "qtimage:engine"
  "pty:"
  "core:engine wakeup serial hardcopy journal printout affinity"
  "app:engine wakeup serial hardcopy qtimage journal printout core affinity"
  "tools:engine serial hardcopy qtimage journal printout pty"
  "tests:*"
  "bench:*"
  "fuzz:*"
  "packaging:")
# Folders that stay standard C++ (and their platform's C API): no Qt header.
# (printout/ keeps its Qt part, the export path, in a library of its own.)
set(lumetra_no_qt affinity engine wakeup serial journal pty)
# Folders that know no widgets: Qt Core's headers at most (the printer core).
set(lumetra_qt_core_only core)
# Qt Core's headers, to tell them from the other modules' (<QObject> is Qt Core's,
# <QWidget> is not). Found from the Qt the build uses, or given as
# -DLUMETRA_QTCORE_DIR=... in script mode; without it the check is left out.
if(NOT LUMETRA_QTCORE_DIR AND TARGET Qt6::Core)
  get_target_property(lumetra_qtcore_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir IN LISTS lumetra_qtcore_includes)
    if(dir MATCHES "/QtCore$" AND EXISTS "${dir}/QObject")
      set(LUMETRA_QTCORE_DIR "${dir}")
    endif()
  endforeach()
endif()

if(NOT LUMETRA_SOURCE_DIR)
  set(LUMETRA_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
endif()

function(lumetra_check_layering src)
  set(folders "")
  foreach(entry IN LISTS lumetra_layers)
    string(REGEX MATCH "^[^:]+" folder "${entry}")
    string(REGEX REPLACE "^[^:]+:" "" allowed "${entry}")
    separate_arguments(allowed)
    list(APPEND folders ${folder})
    set(allowed_${folder} ${allowed})
  endforeach()

  set(faults "")
  # A folder of sources that is not in the table is a fault too.
  file(GLOB entries RELATIVE "${src}" "${src}/*/CMakeLists.txt")
  foreach(entry IN LISTS entries)
    get_filename_component(folder "${entry}" DIRECTORY)
    if(NOT folder IN_LIST folders)
      list(APPEND faults "${folder}/ is not in the layering table in cmake/CheckLayering.cmake")
    endif()
  endforeach()

  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE files RELATIVE "${src}" "${src}/${folder}/*.h" "${src}/${folder}/*.cpp")
    foreach(file IN LISTS files)
      file(STRINGS "${src}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"].*$" "\\1\\2"
               target "${line}")
        string(SUBSTRING "${target}" 0 1 kind)
        string(SUBSTRING "${target}" 1 -1 target)
        if(kind STREQUAL "<")
          if(folder IN_LIST lumetra_no_qt AND target MATCHES "^Q")
            list(APPEND faults "${file}: <${target}>: ${folder}/ uses no Qt")
          endif()
          if(folder IN_LIST lumetra_qt_core_only AND LUMETRA_QTCORE_DIR AND target MATCHES "^Q")
            string(REGEX REPLACE "^QtCore/" "" core_header "${target}")
            if(NOT EXISTS "${LUMETRA_QTCORE_DIR}/${core_header}")
              list(APPEND faults "${file}: <${target}>: ${folder}/ uses Qt Core only")
            endif()
          endif()
          continue()
        endif()
        if(target MATCHES "(^|/)\\.\\./")
          list(APPEND faults "${file}: \"${target}\": include through a folder name, not ../")
          continue()
        endif()
        string(REGEX MATCH "^[^/]+" first "${target}")
        if(first STREQUAL target OR NOT first IN_LIST folders OR first STREQUAL folder)
          continue()
        endif()
        if(NOT "*" IN_LIST allowed_${folder} AND NOT first IN_LIST allowed_${folder})
          list(APPEND faults "${file}: \"${target}\": ${folder}/ may not use ${first}/")
        endif()
      endforeach()
    endforeach()
  endforeach()

  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Layering broken:\n  ${text}")
  endif()
endfunction()

lumetra_check_layering("${LUMETRA_SOURCE_DIR}")
