# The installation (`cmake --install`) and the Debian package made from it (`cpack`, which
# scripts/package runs): the program, its desktop entry that takes the "zorva-erp" links, the
# icon in the hicolor theme, the AppStream metainfo, the manual page and the package's
# documentation. Only the program's own build has anything to install.
if(NOT TARGET zorva-erp)
  return()
endif()

include(GNUInstallDirs)

set(ZORVA_APP_ID vn.zorvatech.erp)
set(ZORVA_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(ZORVA_STAGE_DIR ${CMAKE_BINARY_DIR}/packaging)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The icon theme's tree, drawn by the same tool as the bundle's icons.
set(ZORVA_ICON_SIZES 16 32 48 64 128 256 512)
set(ZORVA_ICON_FILES ${ZORVA_STAGE_DIR}/hicolor/scalable/apps/${ZORVA_APP_ID}.svg)
foreach(size ${ZORVA_ICON_SIZES})
  list(APPEND ZORVA_ICON_FILES ${ZORVA_STAGE_DIR}/hicolor/${size}x${size}/apps/${ZORVA_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${ZORVA_ICON_FILES}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/icons/draw_icons.py
          --hicolor ${ZORVA_STAGE_DIR}/hicolor ${ZORVA_APP_ID}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/icons/draw_icons.py
  COMMENT "Drawing the hicolor icons"
  VERBATIM)

# Debian wants the changelog and the manual page compressed with gzip -9n (no name, no time),
# so that the same sources give the same package.
set(ZORVA_GZIPPED)
foreach(name changelog zorva-erp.1)
  add_custom_command(
    OUTPUT ${ZORVA_STAGE_DIR}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${ZORVA_PACKAGING_DIR}/${name} ${ZORVA_STAGE_DIR}/${name}
    COMMAND gzip -9nf ${ZORVA_STAGE_DIR}/${name}
    DEPENDS ${ZORVA_PACKAGING_DIR}/${name}
    VERBATIM)
  list(APPEND ZORVA_GZIPPED ${ZORVA_STAGE_DIR}/${name}.gz)
endforeach()

add_custom_target(zorva_package_files ALL DEPENDS ${ZORVA_ICON_FILES} ${ZORVA_GZIPPED})

install(TARGETS zorva-erp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZORVA_PACKAGING_DIR}/${ZORVA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZORVA_PACKAGING_DIR}/${ZORVA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${ZORVA_STAGE_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${ZORVA_STAGE_DIR}/zorva-erp.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZORVA_STAGE_DIR}/changelog.gz ${ZORVA_PACKAGING_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zorva-erp)

# The Debian package. Its library dependencies come from dpkg-shlibdeps; xdg-utils is there
# because the opener hands URLs to xdg-open, which no library link shows.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorva-erp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Zorvatech)
set(CPACK_PACKAGE_CONTACT "Zorvatech <desktop@zorvatech.vn>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of Zorva ERP")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
     "Zorva ERP Desktop signs in to a Zorva ERP server and works with its tasks,"
     "projects, warehouses, contracts, mail, chat and calls. It stays in the"
     "notification area when its window is closed, shows notifications and"
     "incoming calls as desktop toasts, and opens zorva-erp:// links from the"
     "browser or from mail.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://zorvatech.vn/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
