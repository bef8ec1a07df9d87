# Installation and the Debian package: the programs, the launcher entry, the
# AppStream metadata, the icons drawn from the logo, and a man page per command.
include(GNUInstallDirs)

set(_data ${PROJECT_SOURCE_DIR}/data)

if(TARGET ardelle)
  install(TARGETS ardelle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${_data}/com.ardelle.app.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_data}/com.ardelle.app.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${_data}/man/ardelle.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # Icons at the usual sizes, drawn from the interface's own logo.
  set(_logo ${PROJECT_SOURCE_DIR}/ui/public/logo-ardelle.svg)
  find_program(ARDELLE_RSVG rsvg-convert)
  set(_icons "")
  if(ARDELLE_RSVG)
    foreach(_size 16 24 32 48 64 128 256 512)
      set(_png ${CMAKE_BINARY_DIR}/icons/${_size}/com.ardelle.app.png)
      add_custom_command(
        OUTPUT ${_png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${_size}
        COMMAND ${ARDELLE_RSVG} -w ${_size} -h ${_size} -o ${_png} ${_logo}
        DEPENDS ${_logo}
        VERBATIM)
      list(APPEND _icons ${_png})
      install(FILES ${_png}
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
    endforeach()
    add_custom_target(ardelle_icons ALL DEPENDS ${_icons})
  else()
    message(WARNING "rsvg-convert is missing (librsvg2-bin): only the scalable icon is installed")
  endif()
  install(FILES ${_logo} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME com.ardelle.app.svg)
endif()

install(TARGETS ardelle-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_data}/man/ardelle-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET ardelle-companion)
  install(TARGETS ardelle-companion RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${_data}/man/ardelle-companion.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ardelle)
set(CPACK_PACKAGE_VENDOR "The Ardelle developers")
set(CPACK_PACKAGE_CONTACT "The Ardelle developers <ardelle@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Accessible Pronote client for secondary-school teachers")
set(CPACK_PACKAGE_DESCRIPTION
    "Timetable, gradebook, report cards, lesson book, roll calls and messages from Pronote,\
 with low-vision, dyslexia and non-visual profiles. The interface is in French.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program needs at run time beyond its own libraries: WebKit's media
# for the microphone, fonts for the pages.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-libav, gstreamer1.0-plugins-bad, fonts-dejavu-core")
set(CPACK_STRIP_FILES ON)
include(CPack)
