# mv_forbid_includes(<target> <prefix>...)
# Every component's headers share one include root, so the compiler alone would let a lower layer
# include a layer above it. An include of "<prefix>/..." in any listed source of the target (its
# headers listed too) stops the configure step instead, naming the file.
function(mv_forbid_includes target)
  list(JOIN ARGN "|" above)
  get_target_property(files ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(file IN LISTS files)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${folder})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(STRINGS ${file} up REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${above})/")
    if(up)
      message(FATAL_ERROR "${file} includes a layer above ${target}: ${up}")
    endif()
  endforeach()
endfunction()
