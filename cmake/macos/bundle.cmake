# Corvane.plugin, the module as macOS loads it: a Mach-O bundle (MH_BUNDLE)
# that exports exactly the two entry points (src/commands/exports.exp), carries
# the empty __TEXT,__pipl section the host looks for (the description itself
# comes through PluginDataEntryFunction2), and sits in a bundle folder with
# Info.plist and PkgInfo. Included from src/CMakeLists.txt for Apple targets;
# one build tree gives one architecture, cmake/build-mac.sh joins two.

# The bundle's version strings: major.minor.bug of resources/EffectInfo.h,
# the definition the property list and global setup report.
file(STRINGS ${PROJECT_SOURCE_DIR}/resources/EffectInfo.h CORVANE_VERSION_LINES
  REGEX "inline constexpr int k(Major|Minor|Bug)Version = [0-9]+")
foreach(part Major Minor Bug)
  if(NOT CORVANE_VERSION_LINES MATCHES "k${part}Version = ([0-9]+)")
    message(FATAL_ERROR "resources/EffectInfo.h: no k${part}Version")
  endif()
  list(APPEND CORVANE_VERSION_PARTS ${CMAKE_MATCH_1})
endforeach()
list(JOIN CORVANE_VERSION_PARTS "." CORVANE_EFFECT_VERSION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/resources/EffectInfo.h)

set(CORVANE_BUNDLE_EXECUTABLE Corvane)
set(CORVANE_PKGINFO ${CMAKE_CURRENT_BINARY_DIR}/PkgInfo)
file(WRITE ${CORVANE_PKGINFO} "eFKTFXTC")
set_source_files_properties(${CORVANE_PKGINFO} PROPERTIES MACOSX_PACKAGE_LOCATION .)
target_sources(corvane_module PRIVATE ${CORVANE_PKGINFO})

set_target_properties(corvane_module PROPERTIES
  BUNDLE TRUE BUNDLE_EXTENSION plugin
  MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_LIST_DIR}/Info.plist.in)
set(CORVANE_EXPORTS_LIST ${PROJECT_SOURCE_DIR}/src/commands/exports.exp)
target_link_options(corvane_module PRIVATE
  -Wl,-exported_symbols_list,${CORVANE_EXPORTS_LIST}
  -Wl,-add_empty_section,__TEXT,__pipl
  -Wl,-dead_strip)
set_property(TARGET corvane_module APPEND PROPERTY LINK_DEPENDS ${CORVANE_EXPORTS_LIST})
