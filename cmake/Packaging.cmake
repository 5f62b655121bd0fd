# The manual page, and the Debian package that scripts/package makes with CPack.

if(TARGET sonnavet)
  # The manual page with the version and the data folder filled in, installed
  # compressed as Debian keeps manual pages (-n: no time stamp, the same bytes every build).
  set(SONNAVET_MANPAGE ${PROJECT_BINARY_DIR}/doc/sonnavet.1)
  configure_file(${PROJECT_SOURCE_DIR}/doc/sonnavet.1.in ${SONNAVET_MANPAGE} @ONLY)
  add_custom_command(OUTPUT ${SONNAVET_MANPAGE}.gz
                     COMMAND gzip -9 -n -k -f ${SONNAVET_MANPAGE}
                     DEPENDS ${SONNAVET_MANPAGE}
                     COMMENT "Compressing the manual page" VERBATIM)
  add_custom_target(sonnavet_manpage ALL DEPENDS ${SONNAVET_MANPAGE}.gz)
  install(FILES ${SONNAVET_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT data)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonnavet)
set(CPACK_PACKAGE_VENDOR "The Sonnavet developers")
set(CPACK_PACKAGE_CONTACT "The Sonnavet developers <maintainers@users.noreply.c-seed-9f470775.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ear training for guitarists")
# Lines of the long description as the package shows them (CPack indents them).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "The Sonnavet invents short random one-bar melodies, plays them on a"
  "General MIDI synthesizer after a woodblock count-in, and leads you through"
  "listening, singing along, singing alone, hearing the first note and"
  "playing the melody on the guitar, while the notes light up on a guitar"
  "fretboard. Six tuning buttons play the open strings, and the program"
  "counts your practice time.")
# The package installs where the build expects its data (the help pages).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # sonnavet_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries come from dpkg-shlibdeps; the rest is what the program needs at
# run time: a General MIDI soundfont, the Arial-compatible font of the status
# text, and xdg-open for the help pages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fluid-soundfont-gm, fonts-liberation, xdg-utils")

include(CPack)
