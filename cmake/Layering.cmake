# Which folder may use which. Each library publishes only its own folder as an
# include root (a directory in the build tree holding one link to that folder),
# so a source file sees the headers of the libraries it links and nothing else:
# the engine cannot reach the serial layer, Qt or the window, because it links
# none of them. cmake/CheckLayering.cmake also checks every #include line against
# the table below, at configure time and as the test "layering", so that a path
# like "../app/x.h" or a folder nobody listed fails at once.

# lumetra_include_root(TARGET FOLDER): TARGET's users (and TARGET) include
# FOLDER's headers as "FOLDER/Name.h".
function(lumetra_include_root target folder)
  set(root "${PROJECT_BINARY_DIR}/include-roots/${folder}")
  if(NOT IS_SYMLINK "${root}/${folder}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC
         RESULT link_failed)
    if(link_failed)
      # Where links cannot be made (some Windows set-ups) the whole tree is
      # visible; the #include check still holds the layering.
      message(WARNING "no include link for ${folder}/ (${link_failed}): using the source tree")
      set(root "${PROJECT_SOURCE_DIR}")
    endif()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()
