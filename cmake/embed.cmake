# mv_embed(<target> <name> <namespace> <symbol> <file>...)
# Gives <target> a generated source defining `const std::string_view <namespace>::<symbol>` that
# holds the given files' bytes concatenated, and the header "<name>.h" declaring it, on the
# target's public include path; so built-in texts stay ordinary files in the tree and their users
# include a header instead of declaring the symbol by hand.
function(mv_embed target name ns symbol)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  add_custom_command(
    OUTPUT ${dir}/${name}.cpp ${dir}/${name}.h
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DNAME=${name} -DNS=${ns} -DSYMBOL=${symbol}
            "-DFILES=${ARGN}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    DEPENDS ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/${name}.cpp ${dir}/${name}.h)
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
