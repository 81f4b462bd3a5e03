# What `make install`, `cmake --install` and the Debian package put where.
include(GNUInstallDirs)

set(VORLANE_DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/vorlane)
set(VORLANE_DOCDIR ${CMAKE_INSTALL_FULL_DOCDIR})
set(VORLANE_LIBEXECDIR ${CMAKE_INSTALL_FULL_LIBEXECDIR}/vorlane)

if(TARGET vorlane)
  install(TARGETS vorlane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET tavmon)
  install(TARGETS tavmon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET vorlane-league)
  install(TARGETS vorlane-league RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET tavrin-run)
  install(TARGETS tavrin-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
set(vorlane_man_pages vorlane.6 vorlane-hostsim.1 vorlane-league.1)
if(TARGET tavmon)
  list(APPEND vorlane_man_pages tavmon.1)
endif()
if(TARGET tavrin-run)
  list(APPEND vorlane_man_pages tavrin-run.1)
endif()
if(TARGET tavrin)
  list(APPEND vorlane_man_pages tavrin.3)
endif()
foreach(page ${vorlane_man_pages})
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB vorlane_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${vorlane_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The telnet example: its units as documents (the sysop enables them), the
# script they start where the unit looks for it. Both name the installed paths.
set(vorlane_telnet_dir ${PROJECT_SOURCE_DIR}/examples/systemd)
foreach(f vorlane-telnet vorlane-telnet@.service vorlane-telnet.socket README.md)
  file(READ ${vorlane_telnet_dir}/${f} text)
  string(REPLACE "/usr/libexec/vorlane" "${CMAKE_INSTALL_FULL_LIBEXECDIR}/vorlane" text "${text}")
  string(REPLACE "/usr/share/vorlane" "${VORLANE_DATADIR}" text "${text}")
  file(WRITE ${PROJECT_BINARY_DIR}/examples/systemd/${f} "${text}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${vorlane_telnet_dir}/vorlane-telnet ${vorlane_telnet_dir}/vorlane-telnet@.service
  ${vorlane_telnet_dir}/vorlane-telnet.socket ${vorlane_telnet_dir}/README.md)
install(PROGRAMS ${PROJECT_BINARY_DIR}/examples/systemd/vorlane-telnet
  DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vorlane)
# The node picker the example scripts share.
if(TARGET vorlane-node)
  install(TARGETS vorlane-node RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vorlane)
endif()
install(FILES ${PROJECT_BINARY_DIR}/examples/systemd/vorlane-telnet@.service
  ${PROJECT_BINARY_DIR}/examples/systemd/vorlane-telnet.socket
  ${PROJECT_BINARY_DIR}/examples/systemd/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/systemd)

# The sample door directory a sysop copies, and the sample board for trying it.
install(FILES
  sample/door/vorlane.cfg sample/door/vorlane1.scr sample/door/vorlane2.scr
  sample/door/vorlane.hlp sample/door/TAVCHAT sample/door/TAVCHATG
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vorlane/door)
install(FILES sample/host/sample-bbs.host sample/pcb/GEN/FAREWELL
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vorlane/sample-bbs)

# The league example: configurations and units for the sysop to copy; the
# units name the installed program.
set(vorlane_league_dir ${PROJECT_SOURCE_DIR}/examples/league)
foreach(f README.md hub/league.conf hub/binkd.conf member/league.conf member/binkd.conf
    vorlane-league.service vorlane-league.timer vorlane-league-hub.service
    vorlane-league-hub.timer vorlane-league-binkd.service)
  file(READ ${vorlane_league_dir}/${f} text)
  string(REPLACE "/usr/bin/vorlane-league" "${CMAKE_INSTALL_FULL_BINDIR}/vorlane-league" text "${text}")
  file(WRITE ${PROJECT_BINARY_DIR}/examples/league/${f} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vorlane_league_dir}/${f})
  get_filename_component(sub ${f} DIRECTORY)
  install(FILES ${PROJECT_BINARY_DIR}/examples/league/${f}
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/league/${sub})
endforeach()
