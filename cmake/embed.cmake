# mv_embed(<output.cpp> <namespace> <symbol> <file>...)
# Writes a source file defining `extern const std::string_view <namespace>::<symbol>` that holds
# the given files' bytes concatenated, so built-in texts stay ordinary files in the tree.
function(mv_embed out ns symbol)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNS=${ns} -DSYMBOL=${symbol} "-DFILES=${ARGN}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    DEPENDS ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake
    VERBATIM)
endfunction()
