# Fails when a test of the build folder LUMETRA_BUILD_DIR would run without the
# tests' own home, XDG folders, temporary folder and Wine prefix inside that build
# folder (cmake/TestEnvironment.cmake), that is, when it could write into the
# user's home or /tmp. It reads the tests as ctest itself sees them, after every
# include file and add_test line.
# Usage: cmake -DLUMETRA_BUILD_DIR=... -DLUMETRA_CTEST=... -P CheckTestEnvironment.cmake

set(names HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR TMPDIR WINEPREFIX)

execute_process(COMMAND "${LUMETRA_CTEST}" --show-only=json-v1
  WORKING_DIRECTORY "${LUMETRA_BUILD_DIR}"
  OUTPUT_VARIABLE json ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest --show-only=json-v1 failed (${result}): ${errors}")
endif()

string(JSON count LENGTH "${json}" tests)
if(count LESS 2)
  message(FATAL_ERROR "ctest lists ${count} tests in ${LUMETRA_BUILD_DIR}: expected this one and others")
endif()
set(faults "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  # Each test on its own: reading a member re-reads the whole text it is in.
  string(JSON test GET "${json}" tests ${i})
  string(JSON name GET "${test}" name)
  set(environment "")
  string(JSON properties ERROR_VARIABLE none GET "${test}" properties)
  if(NOT none)
    string(JSON length LENGTH "${properties}")
    if(length GREATER 0)
      math(EXPR last_property "${length} - 1")
      foreach(p RANGE ${last_property})
        string(JSON property GET "${properties}" ${p})
        string(JSON property_name GET "${property}" name)
        if(property_name STREQUAL "ENVIRONMENT_MODIFICATION")
          string(JSON values GET "${property}" value)
          string(JSON values_length LENGTH "${values}")
          math(EXPR last_value "${values_length} - 1")
          foreach(v RANGE ${last_value})
            string(JSON value GET "${values}" ${v})
            list(APPEND environment "${value}")
          endforeach()
        endif()
      endforeach()
    endif()
  endif()
  foreach(variable IN LISTS names)
    set(found FALSE)
    foreach(entry IN LISTS environment)
      string(FIND "${entry}" "${variable}=set:${LUMETRA_BUILD_DIR}/" at)
      if(at EQUAL 0)
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      string(APPEND faults "\n  ${name}: ${variable} is not set to a folder in ${LUMETRA_BUILD_DIR}")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "tests that would run in the user's own folders "
                      "(add them with lumetra_add_test or lumetra_test):${faults}")
endif()
message(STATUS "all ${count} tests have their own folders in ${LUMETRA_BUILD_DIR}")
