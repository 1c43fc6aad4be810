# The install (`cmake --install`) and the Debian package (`cpack -G DEB`).
#
# Components: "programs" is what the package holds; "state" makes the
# per-machine state directory for a hand install (the package makes it in its
# postinst instead, so that removing the package keeps what it holds).

set(VIREO_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the udev rule goes, relative to the install prefix or absolute")

install(TARGETS VireoUtility VireoKup VireoMng vireo-dial
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
# Manual pages, compressed as the system keeps them.
set(_man_pages vireo-dial)
if(VIREO_INSTALL_CARDSIM)
  install(TARGETS vireo-cardsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  list(APPEND _man_pages vireo-cardsim)
endif()
foreach(_page ${_man_pages})
  set(_src ${PROJECT_SOURCE_DIR}/resources/man/${_page}.1)
  set(_gz ${PROJECT_BINARY_DIR}/man/${_page}.1.gz)
  add_custom_command(
    OUTPUT ${_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${_src} ${_gz}
    DEPENDS ${_src}
    VERBATIM)
  list(APPEND _man_files ${_gz})
endforeach()
add_custom_target(vireo-man-pages ALL DEPENDS ${_man_files})
install(FILES ${_man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

install(FILES resources/desktop/vireo-utility.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT programs)
install(FILES resources/udev/99-vireo-card.rules DESTINATION ${VIREO_UDEV_RULES_DIR}
        COMPONENT programs)

# The program icons, drawn by vireo-icons from the one drawing table while
# building (offscreen: no display needed).
if(NOT CMAKE_CROSSCOMPILING)
  set(_icons ${PROJECT_BINARY_DIR}/icons)
  add_custom_command(
    OUTPUT ${_icons}/exported
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_icons}/hicolor
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:vireo-icons> ${_icons}
    COMMAND ${CMAKE_COMMAND} -E touch ${_icons}/exported
    DEPENDS vireo-icons
    COMMENT "Exporting the program icons"
    VERBATIM)
  add_custom_target(vireo-icon-files ALL DEPENDS ${_icons}/exported)
  install(DIRECTORY ${_icons}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
          COMPONENT programs)
endif()

# The marker that tells the programs they run from an install
# (common/install_layout.h).
file(RELATIVE_PATH _marker_rel ${CMAKE_INSTALL_PREFIX} ${VIREO_INSTALL_MARKER})
get_filename_component(_marker_dir ${_marker_rel} DIRECTORY)
get_filename_component(_marker_name ${_marker_rel} NAME)
file(WRITE ${PROJECT_BINARY_DIR}/install-marker
     "The Vireo programs in ${CMAKE_INSTALL_FULL_BINDIR} are installed: they keep\n"
     "vireomng.ini in ${VIREO_INSTALL_STATEDIR}, not beside themselves.\n")
install(FILES ${PROJECT_BINARY_DIR}/install-marker DESTINATION ${_marker_dir}
        RENAME ${_marker_name} COMPONENT programs)

# The state directory of a hand install: writable by the group dip (the
# group that may dial), new files keeping that group. Group and mode are set
# only when installing into the running system as root.
install(DIRECTORY DESTINATION ${VIREO_INSTALL_STATEDIR} COMPONENT state)
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    execute_process(COMMAND id -u OUTPUT_VARIABLE _uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(_uid STREQUAL \"0\")
      execute_process(COMMAND chgrp dip \"${VIREO_INSTALL_STATEDIR}\")
      execute_process(COMMAND chmod 2775 \"${VIREO_INSTALL_STATEDIR}\")
    endif()
  endif()" COMPONENT state)

# ---- The Debian package ------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vireo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion software of the Lumo Vireo USB data card")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "VireoUtility connects to the network through the card from the\n"
       "notification area: connection profiles, connect time and bytes, monthly\n"
       "history, signal level. VireoKup updates the card's software and\n"
       "vireo-dial dials from the command line.")
set(CPACK_PACKAGE_CONTACT "Vireo developers <vireo@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_SET_DESTDIR ON)
# Only the programs' component: the package makes the state directory in its
# postinst, so dpkg does not own it and removing the package keeps it.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};programs;/")
set(CPACK_STRIP_FILES ON)
# The libraries the programs link (Qt, the C++ runtime) come from
# dpkg-shlibdeps; what they load at run time or want besides is listed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ppp, qt6-translations-l10n")
foreach(_script postinst postrm)
  configure_file(resources/debian/${_script}.in ${PROJECT_BINARY_DIR}/debian/${_script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/${_script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
