# One static library per subsystem under src/<name>, one test binary per subsystem under
# tests/<name>. Sources are globbed so adding a file needs no edit here; the dependency
# graph below is the only place that says who may use whom.
include(GoogleTest)
enable_testing()

# varnolt_subsystem(<name> [DEPS <libs>...]): src/<name>/*.cpp (+ <platform dir>/*.cpp, the
# target's posix/ or win32/) into varnolt_<name>.
function(varnolt_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp
       ${PROJECT_SOURCE_DIR}/src/${name}/${VARNOLT_PLATFORM_DIR}/*.cpp)
  # The Unicode tables sit below core (core/case_fold) in their own library.
  list(FILTER srcs EXCLUDE REGEX "/unicode_case_[a-z0-9]+\\.cpp$")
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

# The Unicode lower-casing tables of core/case_fold (src/platform/unicode_case.h).
add_library(varnolt_unicode STATIC
  ${PROJECT_SOURCE_DIR}/src/platform/${VARNOLT_PLATFORM_DIR}/unicode_case_${VARNOLT_PLATFORM_DIR}.cpp)
target_include_directories(varnolt_unicode PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(varnolt_unicode PRIVATE varnolt_dep_unicode)
varnolt_subsystem(core DEPS varnolt_unicode)
varnolt_subsystem(platform DEPS varnolt_core varnolt_dep_platform varnolt_dep_sha256)

if(NOT WIN32)
  # The window module: every GTK/WebKitGTK call, loaded by the platform layer only when a
  # window, a native dialog or the clipboard is needed (src/platform/gui_module.h).
  add_library(varnolt_gui MODULE ${PROJECT_SOURCE_DIR}/src/platform/posix/gtk/gui_module.cpp)
  target_include_directories(varnolt_gui PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(varnolt_gui PRIVATE PkgConfig::GTK PkgConfig::WEBKIT)
  target_link_options(varnolt_gui PRIVATE -Wl,--no-undefined)
  set_target_properties(varnolt_gui PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
varnolt_subsystem(store DEPS varnolt_core varnolt_platform varnolt_dep_sqlite)
varnolt_subsystem(signatures DEPS varnolt_core varnolt_platform varnolt_dep_re2)
varnolt_subsystem(scanner DEPS varnolt_core varnolt_platform varnolt_dep_zstd)
varnolt_subsystem(analysis DEPS varnolt_core varnolt_platform varnolt_scanner varnolt_signatures)
varnolt_subsystem(duplicates DEPS varnolt_core varnolt_platform varnolt_scanner)
varnolt_subsystem(cleanup DEPS varnolt_core varnolt_platform varnolt_scanner varnolt_store)
varnolt_subsystem(search DEPS varnolt_core varnolt_scanner varnolt_store varnolt_dep_re2)
varnolt_subsystem(bridge DEPS varnolt_core varnolt_platform varnolt_dep_httplib)
varnolt_subsystem(exchange DEPS varnolt_core varnolt_platform varnolt_scanner varnolt_dep_zstd)
varnolt_subsystem(commands DEPS varnolt_core varnolt_platform varnolt_bridge varnolt_store varnolt_scanner
  varnolt_analysis varnolt_signatures varnolt_duplicates varnolt_cleanup varnolt_search varnolt_exchange
  varnolt_dep_cli11)

# The front end, built by Vite into web/dist, is embedded into the binary.
set(VARNOLT_WEB_DIST ${PROJECT_SOURCE_DIR}/web/dist)
set(VARNOLT_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
if(WIN32)
  set(VARNOLT_OBJECT_FORMAT COFF)
else()
  set(VARNOLT_OBJECT_FORMAT ELF)
endif()
add_custom_target(varnolt_assets_gen
  COMMAND ${CMAKE_COMMAND} -DDIST=${VARNOLT_WEB_DIST} -DOUT=${VARNOLT_ASSETS_CPP} -DFORMAT=${VARNOLT_OBJECT_FORMAT}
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
if(WIN32)
  target_sources(varnolt PRIVATE $<TARGET_OBJECTS:varnolt_manifest>)
endif()
if(TARGET varnolt_gui)
  add_dependencies(varnolt varnolt_gui)
endif()

# varnolt_tests(<name> <libs>...): tests/<name>/*_test.cpp (+ the target's posix/ or win32/
# subfolder) and tests/support into one binary. The Windows build leaves out the test files of
# VARNOLT_POSIX_ONLY_TESTS and the cases of VARNOLT_POSIX_ONLY_CASES_<name>
# (cmake/windows_tests.cmake, each with its reason).
file(GLOB support_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp
     ${PROJECT_SOURCE_DIR}/tests/support/${VARNOLT_PLATFORM_DIR}/*.cpp)
add_library(varnolt_test_support STATIC ${support_srcs})
target_include_directories(varnolt_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(varnolt_test_support PUBLIC varnolt_core varnolt_platform GTest::gtest GTest::gmock)

function(varnolt_tests name)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*_test.cpp
       ${PROJECT_SOURCE_DIR}/tests/${name}/${VARNOLT_PLATFORM_DIR}/*_test.cpp)
  if(WIN32)
    foreach(excluded ${VARNOLT_POSIX_ONLY_TESTS})
      list(REMOVE_ITEM srcs ${PROJECT_SOURCE_DIR}/tests/${excluded})
    endforeach()
  endif()
  if(srcs)
    add_executable(${name}_tests ${srcs})
    target_link_libraries(${name}_tests PRIVATE varnolt_test_support ${ARGN})
    if(WIN32)
      target_sources(${name}_tests PRIVATE $<TARGET_OBJECTS:varnolt_manifest>)
    endif()
    if(name STREQUAL "app")
      # Tests that drive the real binary find it here.
      target_compile_definitions(${name}_tests PRIVATE VARNOLT_BIN_PATH="$<TARGET_FILE:varnolt>")
      add_dependencies(${name}_tests varnolt)
    endif()
    if(WIN32)
      # Under Wine: single test cases of VARNOLT_POSIX_ONLY_CASES_<name> are left out, and a
      # hung case fails after two minutes instead of holding the run.
      set(filter "")
      if(VARNOLT_POSIX_ONLY_CASES_${name})
        list(JOIN VARNOLT_POSIX_ONLY_CASES_${name} ":" cases)
        set(filter TEST_FILTER "-${cases}")
      endif()
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 ${filter}
                           PROPERTIES TIMEOUT 120)
    else()
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()

varnolt_tests(core varnolt_core)
varnolt_tests(platform varnolt_platform)
varnolt_tests(store varnolt_store)
varnolt_tests(signatures varnolt_signatures)
varnolt_tests(scanner varnolt_scanner)
varnolt_tests(analysis varnolt_analysis varnolt_cleanup)
varnolt_tests(duplicates varnolt_duplicates)
if(WIN32)
  varnolt_tests(cleanup varnolt_cleanup)
else()
  varnolt_tests(cleanup varnolt_cleanup PkgConfig::GTK)
  if(TARGET cleanup_tests)
    add_dependencies(cleanup_tests varnolt_gui)  # the clipboard test loads the module
  endif()
endif()
varnolt_tests(search varnolt_search)
varnolt_tests(bridge varnolt_bridge)
varnolt_tests(exchange varnolt_exchange)
varnolt_tests(commands varnolt_commands)
varnolt_tests(app varnolt_app)

# Script tests: shell scripts under tests/scripts/ (Linux build) or tests/scripts/windows/
# (Windows build), each given the source folder; the Windows ones also get varnolt.exe, the
# Linux build's binary and the Wine runner.
if(WIN32)
  set(VARNOLT_LINUX_BIN ${PROJECT_SOURCE_DIR}/build/varnolt CACHE FILEPATH "The Linux build's varnolt")
  file(GLOB script_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/scripts/windows/*_test.sh)
  foreach(script ${script_tests})
    get_filename_component(script_name ${script} NAME_WE)
    add_test(NAME scripts.${script_name} COMMAND bash ${script} ${PROJECT_SOURCE_DIR} $<TARGET_FILE:varnolt>
             ${VARNOLT_LINUX_BIN} ${CMAKE_CROSSCOMPILING_EMULATOR})
  endforeach()
else()
  file(GLOB script_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/scripts/*_test.sh)
  foreach(script ${script_tests})
    get_filename_component(script_name ${script} NAME_WE)
    add_test(NAME scripts.${script_name} COMMAND bash ${script} ${PROJECT_SOURCE_DIR})
  endforeach()
endif()
