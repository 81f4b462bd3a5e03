# What `make install`, `cmake --install` and the Debian package put where.
include(GNUInstallDirs)

set(VORLANE_DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/vorlane)
set(VORLANE_DOCDIR ${CMAKE_INSTALL_FULL_DOCDIR})

if(TARGET vorlane)
  install(TARGETS vorlane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET tavmon)
  install(TARGETS tavmon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# "hostsim" alone says nothing on a PATH shared with other programs.
if(TARGET hostsim)
  install(PROGRAMS $<TARGET_FILE:hostsim> DESTINATION ${CMAKE_INSTALL_BINDIR}
    RENAME vorlane-hostsim)
endif()

# Man pages carry the version and the installed paths.
string(TIMESTAMP VORLANE_MAN_DATE "%Y-%m-%d" UTC)
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md vorlane_changelog)
# The release date is the one in CHANGELOG.md, so the pages do not change per build.
if(vorlane_changelog MATCHES "## \\[?${PROJECT_VERSION}\\]? - ([0-9-]+)")
  set(VORLANE_MAN_DATE ${CMAKE_MATCH_1})
endif()
set(vorlane_man_pages vorlane.6 vorlane-hostsim.1)
if(TARGET tavmon)
  list(APPEND vorlane_man_pages tavmon.1)
endif()
foreach(page ${vorlane_man_pages})
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB vorlane_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${vorlane_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
if(EXISTS ${PROJECT_SOURCE_DIR}/examples)
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# The sample door directory a sysop copies, and the sample board for trying it.
install(FILES
  sample/door/vorlane.cfg sample/door/vorlane1.scr sample/door/vorlane2.scr
  sample/door/vorlane.hlp sample/door/TAVCHAT sample/door/TAVCHATG
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vorlane/door)
install(FILES sample/host/sample-bbs.host sample/pcb/GEN/FAREWELL
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vorlane/sample-bbs)
