# What the programs say about themselves (version, desktop id) as a header, so that
# all of them agree with CMakeLists.txt: link `lumetra_project_info` and include
# "ProjectInfo.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/ProjectInfo.h.in
  ${CMAKE_BINARY_DIR}/generated/ProjectInfo.h @ONLY)
add_library(lumetra_project_info INTERFACE)
target_include_directories(lumetra_project_info INTERFACE ${CMAKE_BINARY_DIR}/generated)
