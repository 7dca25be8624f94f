# The embedded front end: brotli_pack compresses dist-stub at build time into a source of
# mv_context, with the header "context/embedded_assets.h" declaring its asset table.
add_executable(brotli_pack ${CMAKE_SOURCE_DIR}/tools/brotli_pack/brotli_pack.cpp)
target_link_libraries(brotli_pack PRIVATE PkgConfig::BROTLI)

set(frontend_root ${CMAKE_SOURCE_DIR}/dist-stub)
set(frontend_files ${frontend_root}/index.html)
set(embedded ${CMAKE_CURRENT_BINARY_DIR}/embedded)
add_custom_command(
  OUTPUT ${embedded}/context/embedded_assets.cpp ${embedded}/context/embedded_assets.h
  COMMAND brotli_pack ${embedded} context/embedded_assets context EMBEDDED_ASSETS ${frontend_root}
          ${frontend_files}
  DEPENDS brotli_pack ${frontend_files}
  COMMENT "Compressing the embedded front end"
  VERBATIM)
target_sources(mv_context PRIVATE ${embedded}/context/embedded_assets.cpp
                                  ${embedded}/context/embedded_assets.h)
target_include_directories(mv_context PUBLIC ${embedded})
