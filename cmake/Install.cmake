# What `cmake --install` puts under the prefix, and the Debian package CPack makes of it
# (scripts/package.sh). The desktop entry registers the "digitizer" link scheme.
include(GNUInstallDirs)
# scripts/package.sh builds everything first; installing and packaging build nothing more.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(DZ_APP_ID org.digitizer.Digitizer)
set(DZ_MAINTAINER "Digitizer developers <digitizer@example.org>")
set(DZ_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)

# The menu icon is the window's own drawing, written at 48 pixels by a small tool.
add_executable(dz_writeicon ${DZ_PACKAGING}/WriteIcon.cpp)
target_link_libraries(dz_writeicon PRIVATE digitizer_widgets)
dz_warnings(dz_writeicon)
set(DZ_ICON_PNG ${CMAKE_BINARY_DIR}/packaging/${DZ_APP_ID}.png)
add_custom_command(OUTPUT ${DZ_ICON_PNG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:dz_writeicon> ${DZ_ICON_PNG} 48
  DEPENDS dz_writeicon VERBATIM)

configure_file(${DZ_PACKAGING}/${DZ_APP_ID}.metainfo.xml ${CMAKE_BINARY_DIR}/packaging/${DZ_APP_ID}.metainfo.xml
               @ONLY)
# Debian wants the changelog compressed without a time stamp of its own.
configure_file(${DZ_PACKAGING}/changelog.Debian.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
set(DZ_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${DZ_CHANGELOG_GZ}
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian VERBATIM)
set(DZ_MAN_PAGES)
foreach(page digitizer.1 digitizer-docserver.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${page}.gz
    COMMAND gzip -9n -c ${DZ_PACKAGING}/${page} > ${CMAKE_BINARY_DIR}/packaging/${page}.gz
    DEPENDS ${DZ_PACKAGING}/${page})
  list(APPEND DZ_MAN_PAGES ${CMAKE_BINARY_DIR}/packaging/${page}.gz)
endforeach()
add_custom_target(dz_packaging_files ALL DEPENDS ${DZ_ICON_PNG} ${DZ_CHANGELOG_GZ} ${DZ_MAN_PAGES})

install(TARGETS digitizer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET docserver)
  install(PROGRAMS $<TARGET_FILE:docserver> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME digitizer-docserver)
  # Installed as a file under another name, so `--strip` (the package) strips it here.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/digitizer-docserver\")
  endif()")
endif()
install(FILES ${DZ_PACKAGING}/${DZ_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${DZ_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${DZ_PACKAGING}/${DZ_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${DZ_ICON_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(FILES ${DZ_PACKAGING}/copyright ${DZ_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${DZ_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME digitizer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "${DZ_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DZ_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "digitise paper documents and upload them to a document server")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A desktop program, started by a web document-management system for one
document: scan pages through SANE, add the pages of TIFF and other image
files, reorder and correct them, save the document as one multi-page TIFF
or PDF file and upload it as a PDF file to the server.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The libraries the programs link, as dpkg-shlibdeps finds them, plus what is loaded at
# run time: the scanner backends, Qt's translations and image plugins, a Chinese font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libsane1, sane-airscan, qt6-translations-l10n, qt6-image-formats-plugins, fonts-wqy-microhei | fonts-noto-cjk, tesseract-ocr-chi-sim, tesseract-ocr-eng")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
include(CPack)
