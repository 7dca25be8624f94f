# mv_fuzz_target(<name> SOURCES <file>... LIBS <library>...)
# A libFuzzer executable whose own sources and the project libraries it links are instrumented
# for coverage, AddressSanitizer and UndefinedBehaviorSanitizer. Included by the fuzz folders
# whose targets link project libraries (fuzz/url and fuzz/urlpattern compile their sources in).
include_guard(GLOBAL)

# clang-14 cannot compile libstdc++'s <expected>; the stand-in of fuzz/urlpattern/compat defers
# to the real header on every other compiler, so putting it first for everything is harmless.
target_include_directories(mv_base BEFORE INTERFACE ${CMAKE_SOURCE_DIR}/fuzz/urlpattern/compat)

function(mv_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBS")
  # Set here, not beside the guard: a variable would exist only in the first including folder.
  set(MV_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  set(MV_FUZZ_LIB_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  add_executable(${name} ${arg_SOURCES})
  target_compile_options(${name} PRIVATE ${MV_FUZZ_FLAGS})
  target_link_options(${name} PRIVATE ${MV_FUZZ_FLAGS})
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
  # Each library is instrumented once, however many targets link it.
  foreach(lib IN LISTS arg_LIBS)
    get_property(done GLOBAL PROPERTY mv_fuzz_instrumented_${lib})
    if(NOT done)
      target_compile_options(${lib} PRIVATE ${MV_FUZZ_LIB_FLAGS})
      set_property(GLOBAL PROPERTY mv_fuzz_instrumented_${lib} TRUE)
    endif()
  endforeach()
endfunction()
