# Every test runs with a home, XDG folders, a temporary folder and a Wine prefix
# of its own inside the build tree, so that nothing a test does (Qt's settings and
# file-dialog history, Wine's menus, fonts and server socket, temporary files)
# lands in the user's home or in /tmp. The environment is a test property, so
# plain `ctest` in the build folder is isolated as well as `scripts/test`.

set(LUMETRA_TEST_HOME "${PROJECT_BINARY_DIR}/test-home")
set(LUMETRA_WINEPREFIX "${PROJECT_BINARY_DIR}/wine-prefix" CACHE PATH
    "Wine prefix the Windows tests run in")
foreach(dir .config .local/share .cache runtime tmp)
  file(MAKE_DIRECTORY "${LUMETRA_TEST_HOME}/${dir}")
endforeach()
# Qt ignores a runtime folder that others may enter.
file(CHMOD "${LUMETRA_TEST_HOME}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(LUMETRA_TEST_ENVIRONMENT
  "HOME=set:${LUMETRA_TEST_HOME}"
  "XDG_CONFIG_HOME=set:${LUMETRA_TEST_HOME}/.config"
  "XDG_DATA_HOME=set:${LUMETRA_TEST_HOME}/.local/share"
  "XDG_CACHE_HOME=set:${LUMETRA_TEST_HOME}/.cache"
  "XDG_RUNTIME_DIR=set:${LUMETRA_TEST_HOME}/runtime"
  "TMPDIR=set:${LUMETRA_TEST_HOME}/tmp"
  "WINEPREFIX=set:${LUMETRA_WINEPREFIX}")

# lumetra_add_test(NAME name COMMAND ...): add_test with the environment above.
# Every test that is not found by gtest_discover_tests is added through it; the
# test "test_environment" fails when one is not.
function(lumetra_add_test)
  cmake_parse_arguments(A "" "NAME" "" ${ARGN})
  add_test(${ARGN})
  set_tests_properties(${A_NAME} PROPERTIES ENVIRONMENT_MODIFICATION "${LUMETRA_TEST_ENVIRONMENT}")
endfunction()

# lumetra_discovered_tests(TARGET): the tests of TARGET are found at test time by
# gtest_discover_tests (in the variable TARGET_TESTS); give them the environment too.
function(lumetra_discovered_tests target)
  set_property(DIRECTORY APPEND PROPERTY LUMETRA_TEST_LISTS ${target}_TESTS)
endfunction()

# Called once at the end of the top-level CMakeLists.txt: gives the discovered
# tests of every folder the environment above. ctest reads a folder's include
# files before its add_test lines, so this reaches only the tests that the
# discovery scripts (themselves include files) have defined by then.
function(lumetra_isolate_tests dir)
  get_property(lists DIRECTORY "${dir}" PROPERTY LUMETRA_TEST_LISTS)
  if(lists)
    get_property(bin DIRECTORY "${dir}" PROPERTY BINARY_DIR)
    set(script "set(lumetra_tests)\n")
    foreach(list IN LISTS lists)
      string(APPEND script "list(APPEND lumetra_tests \${${list}})\n")
    endforeach()
    string(APPEND script "if(lumetra_tests)\n  set_tests_properties(\${lumetra_tests} PROPERTIES\n"
                         "    ENVIRONMENT_MODIFICATION [==[${LUMETRA_TEST_ENVIRONMENT}]==])\nendif()\n")
    file(WRITE "${bin}/lumetra_test_environment.cmake" "${script}")
    set_property(DIRECTORY "${dir}" APPEND PROPERTY TEST_INCLUDE_FILES
                 "${bin}/lumetra_test_environment.cmake")
  endif()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    lumetra_isolate_tests("${sub}")
  endforeach()
endfunction()
