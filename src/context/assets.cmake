# The embedded front end: brotli_pack compresses dist-stub at build time into a source of mv_context.
add_executable(brotli_pack ${CMAKE_SOURCE_DIR}/tools/brotli_pack/brotli_pack.cpp)
target_link_libraries(brotli_pack PRIVATE PkgConfig::BROTLI)

set(frontend_root ${CMAKE_SOURCE_DIR}/dist-stub)
file(GLOB_RECURSE frontend_files CONFIGURE_DEPENDS ${frontend_root}/*)
set(frontend_cpp ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${frontend_cpp}
  COMMAND brotli_pack ${frontend_cpp} context EMBEDDED_ASSETS ${frontend_root} ${frontend_files}
  DEPENDS brotli_pack ${frontend_files}
  COMMENT "Compressing the embedded front end"
  VERBATIM)
target_sources(mv_context PRIVATE ${frontend_cpp})
