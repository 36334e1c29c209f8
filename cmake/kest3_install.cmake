# What `cmake --install` puts where, for hosts that build against kest3:
#   include/kest3/<folder>/<header>.h   the public headers, and kest3/kest3.h for all of them
#   lib/libkest3_*.a                    the libraries
#   lib/cmake/kest3/                    the CMake package: find_package(kest3)
#   lib/pkgconfig/kest3.pc              the same for pkg-config
#   bin/kest3                           the runner
#   lib/kest3/kest3_visual              the visual runner (runs scripts that use the visual classes)
#   share/doc/kest3/                    README.md and the language reference
# In the build tree every library includes from the top of the tree; the
# installed targets expose only <prefix>/include, where the headers include
# each other as "kest3/<folder>/<header>.h".
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The public headers: what a host includes. Every other header is internal,
# is not installed, and a public header that includes one fails the build.
set(KEST3_PUBLIC_HEADERS
  foundation/kelist.h
  foundation/ketext.h
  foundation/codepage.h
  foundation/tokenizer.h
  foundation/language.h
  format/format.h
  compiler/kest_compiler.h
  compiler/kest_external_class.h
  compiler/messages.h
  exec/kest_exec.h
  exec/kest_value.h
  exec/kest_errors.h
  stdlib/kest_stdlib.h
  debug/kest_source_pos.h
  debug/kest_debug_exec.h
  disasm/kest_disasm.h
  dll/kest_dll.h
  hostlib/kest_hostvariant.h
)

# The installed libraries and their names in the package (kest3::NAME).
set(KEST3_EXPORTED_LIBRARIES
  kest3_foundation foundation
  kest3_format format
  kest3_compiler compiler
  kest3_exec exec
  kest3_stdlib stdlib
  kest3_stdlib_decls stdlib_decls
  kest3_sourcepos sourcepos
  kest3_debug debug
  kest3_disasm disasm
  kest3_dll dll
)

set(KEST3_STAGE_DIR ${CMAKE_BINARY_DIR}/include-installed)
set(KEST3_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kest3)

# ---- headers: staged with their engine includes made "kest3/..." ------------
set(_staged)
foreach(H IN LISTS KEST3_PUBLIC_HEADERS)
  add_custom_command(
    OUTPUT ${KEST3_STAGE_DIR}/kest3/${H}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/${H} -DOUT=${KEST3_STAGE_DIR}/kest3/${H} -DNAME=${H}
            "-DPUBLIC=${KEST3_PUBLIC_HEADERS}" -P ${CMAKE_SOURCE_DIR}/cmake/kest3_stage_header.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/${H} ${CMAKE_SOURCE_DIR}/cmake/kest3_stage_header.cmake
    COMMENT "Staging public header ${H}"
    VERBATIM)
  list(APPEND _staged ${KEST3_STAGE_DIR}/kest3/${H})
endforeach()

# The umbrella header, from the same list.
set(_umbrella "// kest3: every public header of the engine, for hosts that want all of it.\n")
string(APPEND _umbrella "// Generated from the list of public headers; include the single headers to\n")
string(APPEND _umbrella "// depend on less.\n#pragma once\n\n")
foreach(H IN LISTS KEST3_PUBLIC_HEADERS)
  string(APPEND _umbrella "#include \"kest3/${H}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${KEST3_STAGE_DIR}/kest3/kest3.h CONTENT "${_umbrella}" @ONLY)

add_custom_target(kest3_installed_headers ALL DEPENDS ${_staged})
install(DIRECTORY ${KEST3_STAGE_DIR}/kest3 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# ---- libraries and the package -------------------------------------------------
set(_libs)
set(_names)
set(_pc_libs)
while(KEST3_EXPORTED_LIBRARIES)
  list(POP_FRONT KEST3_EXPORTED_LIBRARIES T NAME)
  list(APPEND _libs ${T})
  set_target_properties(${T} PROPERTIES EXPORT_NAME ${NAME})
  target_include_directories(${T} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${T} PUBLIC cxx_std_20)
  if(KEST3_SANITIZE)
    # An instrumented static library needs the sanitizer runtimes in every program that links it.
    target_link_options(${T} INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
  endif()
  # pkg-config links in this order: every library before the ones it needs.
  list(PREPEND _pc_libs "-l${T}")
endwhile()

# kest3::kest3: the whole engine.
add_library(kest3_all INTERFACE)
set_target_properties(kest3_all PROPERTIES EXPORT_NAME kest3)
target_link_libraries(kest3_all INTERFACE ${_libs})

install(TARGETS ${_libs} kest3_all EXPORT kest3Targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS kest3 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The visual runner, which takes over the runs of scripts with windows (apps/kest3/).
install(TARGETS kest3_visual RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/kest3)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/language.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(EXPORT kest3Targets NAMESPACE kest3:: DESTINATION ${KEST3_CMAKE_DIR})

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/kest3Config.cmake.in
                              ${CMAKE_BINARY_DIR}/kest3Config.cmake INSTALL_DESTINATION ${KEST3_CMAKE_DIR})
# 0.x: a minor version may change the interface.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kest3ConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kest3Config.cmake ${CMAKE_BINARY_DIR}/kest3ConfigVersion.cmake
        DESTINATION ${KEST3_CMAKE_DIR})

# pkg-config: relocatable (the prefix is found from the file's own place), so
# `cmake --install --prefix` anywhere gives a working file.
string(REGEX REPLACE "[^/]+" ".." KEST3_PC_TO_PREFIX "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
list(JOIN _pc_libs " " KEST3_PC_LIBS)
# The DLL bridge calls through libffi.
set(KEST3_PC_EXTRA_LIBS " -lffi")
if(KEST3_SANITIZE)
  string(APPEND KEST3_PC_EXTRA_LIBS " -fsanitize=address,undefined")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/kest3.pc.in ${CMAKE_BINARY_DIR}/kest3.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kest3.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
