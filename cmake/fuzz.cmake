# Fuzz targets: fuzz/<name>_fuzz.cpp, each with a corpus in fuzz/corpus/<name>. An ordinary
# build links each with the replay driver and ctest runs it over its corpus plus a fixed set
# of mutations; a clang build with -DVARNOLT_LIBFUZZER=ON links libFuzzer instead, for
# open-ended runs (fuzz/README.md).
function(varnolt_fuzz name)
  set(target fuzz_${name})
  if(VARNOLT_LIBFUZZER)
    add_executable(${target} ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${target} ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME fuzz.${name} COMMAND ${target} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name} 20000)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()

varnolt_fuzz(args varnolt_bridge)
varnolt_fuzz(path_args varnolt_core)
varnolt_fuzz(search varnolt_search)
varnolt_fuzz(glob varnolt_signatures)
varnolt_fuzz(settings varnolt_store)
varnolt_fuzz(catalogue varnolt_signatures)
