# One static library per subsystem under src/<name>, one test binary per subsystem under
# tests/<name>. Sources are globbed so adding a file needs no edit here; the dependency
# graph below is the only place that says who may use whom.
include(GoogleTest)
enable_testing()

# varnolt_subsystem(<name> [DEPS <libs>...]): src/<name>/*.cpp (+ posix/*.cpp) into varnolt_<name>.
function(varnolt_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp
       ${PROJECT_SOURCE_DIR}/src/${name}/posix/*.cpp)
  if(NOT srcs)
    add_library(varnolt_${name} INTERFACE)
    target_include_directories(varnolt_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(varnolt_${name} INTERFACE ${ARG_DEPS})
  else()
    add_library(varnolt_${name} STATIC ${srcs})
    target_include_directories(varnolt_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(varnolt_${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

varnolt_subsystem(core DEPS PkgConfig::GLIB)  # GLib: the Unicode tables of core/case_fold
varnolt_subsystem(platform DEPS varnolt_core PkgConfig::GIO PkgConfig::MOUNT Threads::Threads ${CMAKE_DL_LIBS})

# The window module: every GTK/WebKitGTK call, loaded by the platform layer only when a
# window, a native dialog or the clipboard is needed (src/platform/gui_module.h).
add_library(varnolt_gui MODULE ${PROJECT_SOURCE_DIR}/src/platform/posix/gtk/gui_module.cpp)
target_include_directories(varnolt_gui PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(varnolt_gui PRIVATE PkgConfig::GTK PkgConfig::WEBKIT)
target_link_options(varnolt_gui PRIVATE -Wl,--no-undefined)
set_target_properties(varnolt_gui PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
varnolt_subsystem(store DEPS varnolt_core varnolt_platform SQLite::SQLite3)
varnolt_subsystem(signatures DEPS varnolt_core varnolt_platform PkgConfig::RE2)
varnolt_subsystem(scanner DEPS varnolt_core varnolt_platform PkgConfig::ZSTD)
varnolt_subsystem(analysis DEPS varnolt_core varnolt_platform varnolt_scanner)
varnolt_subsystem(duplicates DEPS varnolt_core varnolt_platform varnolt_scanner OpenSSL::Crypto)
varnolt_subsystem(cleanup DEPS varnolt_core varnolt_platform varnolt_scanner varnolt_store)
varnolt_subsystem(search DEPS varnolt_core varnolt_scanner varnolt_store PkgConfig::RE2)
varnolt_subsystem(bridge DEPS varnolt_core varnolt_platform PkgConfig::HTTPLIB Threads::Threads)
varnolt_subsystem(commands DEPS varnolt_core varnolt_platform varnolt_bridge varnolt_store varnolt_scanner
  varnolt_analysis varnolt_signatures varnolt_duplicates varnolt_cleanup varnolt_search CLI11::CLI11)

# The front end, built by Vite into web/dist, is embedded into the binary.
set(VARNOLT_WEB_DIST ${PROJECT_SOURCE_DIR}/web/dist)
set(VARNOLT_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_target(varnolt_assets_gen
  COMMAND ${CMAKE_COMMAND} -DDIST=${VARNOLT_WEB_DIST} -DOUT=${VARNOLT_ASSETS_CPP}
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake
  BYPRODUCTS ${VARNOLT_ASSETS_CPP}
  COMMENT "Embedding the front end")

file(GLOB app_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/app/*.cpp)
list(REMOVE_ITEM app_srcs ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
add_library(varnolt_app STATIC ${app_srcs} ${VARNOLT_ASSETS_CPP})
add_dependencies(varnolt_app varnolt_assets_gen)
target_include_directories(varnolt_app PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(varnolt_app PUBLIC varnolt_core varnolt_platform varnolt_bridge varnolt_commands
  varnolt_scanner varnolt_store varnolt_signatures varnolt_duplicates)

add_executable(varnolt ${PROJECT_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(varnolt PRIVATE varnolt_app)
add_dependencies(varnolt varnolt_gui)

# varnolt_tests(<name> <libs>...): tests/<name>/*_test.cpp + tests/support into one binary.
file(GLOB support_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
add_library(varnolt_test_support STATIC ${support_srcs})
target_include_directories(varnolt_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(varnolt_test_support PUBLIC varnolt_core varnolt_platform GTest::gtest GTest::gmock)

function(varnolt_tests name)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*_test.cpp)
  if(srcs)
    add_executable(${name}_tests ${srcs})
    target_link_libraries(${name}_tests PRIVATE varnolt_test_support ${ARGN})
    if(name STREQUAL "app")
      # Tests that drive the real binary find it here.
      target_compile_definitions(${name}_tests PRIVATE VARNOLT_BIN_PATH="$<TARGET_FILE:varnolt>")
      add_dependencies(${name}_tests varnolt)
    endif()
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

varnolt_tests(core varnolt_core)
varnolt_tests(platform varnolt_platform)
varnolt_tests(store varnolt_store)
varnolt_tests(signatures varnolt_signatures)
varnolt_tests(scanner varnolt_scanner)
varnolt_tests(analysis varnolt_analysis)
varnolt_tests(duplicates varnolt_duplicates)
varnolt_tests(cleanup varnolt_cleanup PkgConfig::GTK)
if(TARGET cleanup_tests)
  add_dependencies(cleanup_tests varnolt_gui)  # the clipboard test loads the module
endif()
varnolt_tests(search varnolt_search)
varnolt_tests(bridge varnolt_bridge)
varnolt_tests(commands varnolt_commands)
varnolt_tests(app varnolt_app)

# Script tests: shell scripts under tests/scripts/, each given the source folder.
file(GLOB script_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/scripts/*_test.sh)
foreach(script ${script_tests})
  get_filename_component(script_name ${script} NAME_WE)
  add_test(NAME scripts.${script_name} COMMAND bash ${script} ${PROJECT_SOURCE_DIR})
endforeach()
