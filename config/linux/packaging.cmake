# The Linux form of the packaging section: `cmake --install` puts the program, its desktop
# entry, its icons in the hicolor theme and its AppStream metadata under the prefix, and
# `cpack -G DEB` packs the same files into a Debian package whose dependencies come from
# the shared libraries the program links. The page files are embedded in the program, so
# nothing else is needed at run time. The test build and tovali-host are not installed.
include(GNUInstallDirs)

set(TOVALI_APP_JSON_FILE ${PROJECT_SOURCE_DIR}/config/app.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOVALI_APP_JSON_FILE})
file(READ ${TOVALI_APP_JSON_FILE} TOVALI_APP_JSON)
string(JSON TOVALI_PRODUCT_NAME GET "${TOVALI_APP_JSON}" product name)
string(JSON TOVALI_PRODUCT_VERSION GET "${TOVALI_APP_JSON}" product version)
string(JSON TOVALI_APP_ID GET "${TOVALI_APP_JSON}" product identifier)
string(JSON TOVALI_AUTHORS GET "${TOVALI_APP_JSON}" product authors)
# GTK names the window's class after the program.
set(TOVALI_WM_CLASS tovali-xel)

set(TOVALI_LINUX_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TOVALI_LINUX_OUT ${CMAKE_BINARY_DIR}/linux)
configure_file(${TOVALI_LINUX_DIR}/app.desktop.in ${TOVALI_LINUX_OUT}/${TOVALI_APP_ID}.desktop @ONLY)
configure_file(${TOVALI_LINUX_DIR}/app.metainfo.xml.in ${TOVALI_LINUX_OUT}/${TOVALI_APP_ID}.metainfo.xml
  @ONLY)

install(TARGETS tovali-xel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TOVALI_LINUX_OUT}/${TOVALI_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TOVALI_LINUX_OUT}/${TOVALI_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The packaging section's icons at their sizes in pixels.
foreach(icon "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256")
  string(REPLACE ":" ";" icon "${icon}")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/config/icons/${file}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME ${TOVALI_APP_ID}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovali-xel)
set(CPACK_PACKAGE_VERSION ${TOVALI_PRODUCT_VERSION})
set(CPACK_PACKAGE_VENDOR ${TOVALI_AUTHORS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "visual prompt builder for AI language models")
set(CPACK_PACKAGE_DESCRIPTION
  "A desktop application that builds prompts for AI language models out of visual blocks.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOVALI_AUTHORS})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# LAN sharing needs the mDNS responder; the AI providers are reached over HTTPS.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon, ca-certificates")
include(CPack)
