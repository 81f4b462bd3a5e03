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
# "hostsim" alone says nothing on a PATH shared with other programs.
if(TARGET hostsim)
  install(PROGRAMS $<TARGET_FILE:hostsim> DESTINATION ${CMAKE_INSTALL_BINDIR}
    RENAME vorlane-hostsim)
endif()

# The kit for other doors: libtavrin.so.1 and libtavrin.a, the public headers,
# the files find_package(Tavrin) and pkg-config read, the Python module.
# The test tool comes with them (Tavrin::tavrin-run), for a door's own tests.
set(tav_kit_type "")
if(TARGET tavrin)
  get_target_property(tav_kit_type tavrin TYPE)
endif()
if(tav_kit_type STREQUAL "SHARED_LIBRARY" AND TARGET tavrin_static)
  include(CMakePackageConfigHelpers)
  set(TAVRIN_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tavrin)
  set(tav_kit_targets tavrin tavrin_static)
  if(TARGET tavrin-run)
    list(APPEND tav_kit_targets tavrin-run)
  endif()
  install(TARGETS ${tav_kit_targets} EXPORT TavrinTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tavrin DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
  install(EXPORT TavrinTargets NAMESPACE Tavrin:: DESTINATION ${TAVRIN_CMAKEDIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TavrinConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TavrinConfig.cmake INSTALL_DESTINATION ${TAVRIN_CMAKEDIR})
  # 1.x doors build against any later 1.y: the soname moves with the major.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/TavrinConfigVersion.cmake
    VERSION ${TAVRIN_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/TavrinConfig.cmake ${PROJECT_BINARY_DIR}/TavrinConfigVersion.cmake
    DESTINATION ${TAVRIN_CMAKEDIR})
  foreach(pc tavrin tavrin-static)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endforeach()

  # Where Debian's python3 looks: the version-free directory under /usr (the
  # packages' place), the versioned one under any other prefix.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(tav_python_default lib/python3/dist-packages)
  else()
    set(tav_python_minor 11)
    foreach(py /usr/bin/python3 python3)
      execute_process(COMMAND ${py} -c "import sys; print(sys.version_info[1])"
        OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(rc EQUAL 0 AND out MATCHES "^[0-9]+$")
        set(tav_python_minor ${out})
        break()
      endif()
    endforeach()
    set(tav_python_default lib/python3.${tav_python_minor}/dist-packages)
  endif()
  # Follows the prefix when it changes (make install PREFIX=... reconfigures),
  # unless it was set by hand.
  if(NOT DEFINED TAVRIN_PYTHON_DIR OR TAVRIN_PYTHON_DIR STREQUAL "${TAVRIN_PYTHON_DIR_DEFAULT}")
    set(TAVRIN_PYTHON_DIR ${tav_python_default} CACHE STRING
      "Where the tavrin Python module is installed, below the prefix" FORCE)
  endif()
  set(TAVRIN_PYTHON_DIR_DEFAULT ${tav_python_default} CACHE INTERNAL "")
  if(EXISTS ${PROJECT_SOURCE_DIR}/python/tavrin)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/tavrin DESTINATION ${TAVRIN_PYTHON_DIR}
      FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
  endif()

  # The examples and the door author's pages, beside the kit's documentation.
  # (The Debian package puts them under its own name: debian/rules.)
  set(TAVRIN_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/tavrin CACHE STRING
    "Where the door author's pages and the example doors go, below the prefix")
  set(TAVRIN_FULL_DOCDIR ${CMAKE_INSTALL_PREFIX}/${TAVRIN_DOCDIR})
  foreach(doc api.md first-door.md)
    if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${doc})
      install(FILES ${PROJECT_SOURCE_DIR}/docs/${doc} DESTINATION ${TAVRIN_DOCDIR})
    endif()
  endforeach()
  foreach(ex hello guess python)
    if(EXISTS ${PROJECT_SOURCE_DIR}/examples/${ex})
      install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/${ex} DESTINATION ${TAVRIN_DOCDIR}/examples
        PATTERN "__pycache__" EXCLUDE)
    endif()
  endforeach()
elseif(TARGET tavrin-run)
  install(TARGETS tavrin-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
list(FILTER vorlane_docs EXCLUDE REGEX "/(api|first-door)\\.md$")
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
