# The Windows target's dependencies. Libraries come from the prefix that
# scripts/install-win-deps builds from Debian's source packages (cpp-httplib among them:
# Debian's header is the split one, whose other half is compiled); the header-only ones
# (RapidJSON, CLI11) are Debian's own headers, reached through a folder that holds only
# them, so no other Linux header can leak into the Windows build.
include(${CMAKE_CURRENT_LIST_DIR}/windows_tests.cmake)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(re2 CONFIG REQUIRED)
find_package(zstd CONFIG REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(httplib CONFIG REQUIRED)

set(VARNOLT_DEBIAN_HEADERS ${CMAKE_BINARY_DIR}/debian-headers)
file(MAKE_DIRECTORY ${VARNOLT_DEBIAN_HEADERS})
foreach(header rapidjson CLI)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "/usr/include/${header} is missing: run scripts/install-deps")
  endif()
  file(CREATE_LINK /usr/include/${header} ${VARNOLT_DEBIAN_HEADERS}/${header} SYMBOLIC)
endforeach()
include_directories(SYSTEM ${VARNOLT_DEBIAN_HEADERS})

# Windows 10 APIs, wide-character Win32 calls; std::min/max stay usable next to windows.h.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX)

add_library(varnolt_dep_sqlite INTERFACE)
target_link_libraries(varnolt_dep_sqlite INTERFACE SQLite::SQLite3)
add_library(varnolt_dep_re2 INTERFACE)
target_link_libraries(varnolt_dep_re2 INTERFACE re2::re2)
add_library(varnolt_dep_zstd INTERFACE)
target_link_libraries(varnolt_dep_zstd INTERFACE zstd::libzstd_static)
add_library(varnolt_dep_httplib INTERFACE)
target_link_libraries(varnolt_dep_httplib INTERFACE httplib::httplib ws2_32 Threads::Threads)
add_library(varnolt_dep_cli11 INTERFACE)
# The system libraries behind the win32 platform layer.
add_library(varnolt_dep_platform INTERFACE)
target_link_libraries(varnolt_dep_platform INTERFACE ws2_32 bcrypt shell32 shlwapi ole32 oleaut32 uuid
  advapi32 userenv mpr dbghelp Threads::Threads)
add_library(varnolt_dep_unicode INTERFACE)
add_library(varnolt_dep_sha256 INTERFACE)
target_link_libraries(varnolt_dep_sha256 INTERFACE bcrypt)

# Test programs and varnolt.exe run under Wine in a prefix of this build folder
# (created once by `make test-windows`, which runs wineboot before ctest).
set(VARNOLT_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${VARNOLT_WINEPREFIX} WINEDEBUG=-all
  /usr/lib/wine/wine64)

# Every Windows program (varnolt.exe and the test programs) carries src/app/varnolt.manifest:
# UTF-8 as the process code page (argv arrives as UTF-8) and long paths.
enable_language(RC)
set(VARNOLT_MANIFEST_RC ${CMAKE_BINARY_DIR}/generated/varnolt_manifest.rc)
file(WRITE ${VARNOLT_MANIFEST_RC}.in "#include <winuser.h>\n1 RT_MANIFEST \"${PROJECT_SOURCE_DIR}/src/app/varnolt.manifest\"\n")
configure_file(${VARNOLT_MANIFEST_RC}.in ${VARNOLT_MANIFEST_RC} COPYONLY)
set_property(SOURCE ${VARNOLT_MANIFEST_RC} APPEND PROPERTY OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/src/app/varnolt.manifest)
add_library(varnolt_manifest OBJECT ${VARNOLT_MANIFEST_RC})
