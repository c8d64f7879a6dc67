# Build-time part of the application configuration, included from src/CMakeLists.txt (it
# must run in that directory, where tovali_core is defined):
# - config/app.json and config/capabilities/main.json become C++ constants;
# - res/ and the Blockly files of node_modules/ become the embedded-file table.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

set(TOVALI_CONFIG_DIR ${PROJECT_SOURCE_DIR}/config)
set(TOVALI_RES_DIR ${PROJECT_SOURCE_DIR}/res)
set(TOVALI_BLOCKLY_DIR ${PROJECT_SOURCE_DIR}/node_modules/blockly)
set(TOVALI_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${TOVALI_GENERATED_DIR})

# Configuration constants and the resolved permission table.
add_executable(tovali_gen_config ${PROJECT_SOURCE_DIR}/tools/gen_config.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/appconfig/permission_catalogue.cpp)
target_include_directories(tovali_gen_config PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tovali_gen_config PRIVATE nlohmann_json::nlohmann_json)
add_custom_command(
  OUTPUT ${TOVALI_GENERATED_DIR}/app_config_data.cpp
  COMMAND tovali_gen_config ${TOVALI_CONFIG_DIR}/app.json ${TOVALI_CONFIG_DIR}/capabilities/main.json
          ${TOVALI_GENERATED_DIR}/app_config_data.cpp
  DEPENDS tovali_gen_config ${TOVALI_CONFIG_DIR}/app.json ${TOVALI_CONFIG_DIR}/capabilities/main.json
  COMMENT "Generating the application configuration from config/"
  VERBATIM)

# Embedded page files. The globs re-run on every build, so adding a file (or installing
# Blockly later) re-embeds too.
file(GLOB_RECURSE TOVALI_RES_FILES CONFIGURE_DEPENDS ${TOVALI_RES_DIR}/*)
file(GLOB TOVALI_BLOCKLY_FILES CONFIGURE_DEPENDS
  ${TOVALI_BLOCKLY_DIR}/blockly_compressed.js ${TOVALI_BLOCKLY_DIR}/blocks_compressed.js
  ${TOVALI_BLOCKLY_DIR}/msg/en.js ${TOVALI_BLOCKLY_DIR}/msg/ja.js ${TOVALI_BLOCKLY_DIR}/msg/fr.js
  ${TOVALI_BLOCKLY_DIR}/media/*)
if(NOT TOVALI_BLOCKLY_FILES)
  message(WARNING "node_modules/blockly not found (run `npm ci`): the page will have no block editor")
endif()
# The list of files is a dependency too: a file moved into res/ with an old time stamp, or a
# deleted one, must still re-embed. file(CONFIGURE) rewrites the list only when it changes.
string(REPLACE ";" "\n" TOVALI_EMBED_LIST "${TOVALI_RES_FILES};${TOVALI_BLOCKLY_FILES}")
file(CONFIGURE OUTPUT ${TOVALI_GENERATED_DIR}/embedded_files.list CONTENT "${TOVALI_EMBED_LIST}\n")
add_executable(tovali_embed_assets ${PROJECT_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(tovali_embed_assets PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)
add_custom_command(
  OUTPUT ${TOVALI_GENERATED_DIR}/embedded_files_data.cpp
  COMMAND tovali_embed_assets ${TOVALI_GENERATED_DIR}/embedded_files_data.cpp ${TOVALI_RES_DIR}
          ${TOVALI_BLOCKLY_DIR}
  DEPENDS tovali_embed_assets ${TOVALI_RES_FILES} ${TOVALI_BLOCKLY_FILES}
          ${TOVALI_GENERATED_DIR}/embedded_files.list
  COMMENT "Embedding the page files"
  VERBATIM)

target_sources(tovali_core PRIVATE ${TOVALI_GENERATED_DIR}/app_config_data.cpp
  ${TOVALI_GENERATED_DIR}/embedded_files_data.cpp)
target_link_libraries(tovali_core PRIVATE PkgConfig::BROTLIDEC)

# Packaging icons, written into config/icons/ on request: cmake --build <dir> --target tovali_icons
find_package(PNG QUIET)
if(PNG_FOUND)
  add_executable(tovali_make_icons EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tools/make_icons.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/appconfig/window_icon.cpp)
  target_include_directories(tovali_make_icons PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(tovali_make_icons PRIVATE PNG::PNG)
  add_custom_target(tovali_icons COMMAND tovali_make_icons ${TOVALI_CONFIG_DIR}/icons
    COMMENT "Writing config/icons/*.png" VERBATIM)
endif()
