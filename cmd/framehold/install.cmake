# cmake --install: the programs, the menu entry, the login start entry
# and the tray glyph, each in its XDG place under CMAKE_INSTALL_PREFIX. With
# the prefix /usr the start entry lands in /etc/xdg/autostart, where session
# managers look; with another prefix, in <prefix>/etc/xdg/autostart, which
# they read only when XDG_CONFIG_DIRS names <prefix>/etc/xdg.
include(GNUInstallDirs)

install(TARGETS framehold RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The page process, which framehold looks for in <libexecdir>/framehold.
install(TARGETS framehold-view RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/framehold)
# framehold-cli hands its service commands to framehold-cli-full, which it
# looks for beside itself.
foreach(program framehold-cli framehold-cli-full)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(desktop_in ${PROJECT_SOURCE_DIR}/data/org.framehold.Framehold.desktop.in)

set(FRAMEHOLD_DESKTOP_EXTRA "")
configure_file(${desktop_in} ${CMAKE_CURRENT_BINARY_DIR}/applications/org.framehold.Framehold.desktop
               @ONLY)
# Started with the session, without a window: only the tray icon shows.
set(FRAMEHOLD_DESKTOP_EXTRA "X-GNOME-Autostart-enabled=true")
configure_file(${desktop_in} ${CMAKE_CURRENT_BINARY_DIR}/autostart/org.framehold.Framehold.desktop
               @ONLY)

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/applications/org.framehold.Framehold.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/autostart/org.framehold.Framehold.desktop
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart)

set(glyph ${PROJECT_SOURCE_DIR}/data/icons/org.framehold.Framehold-symbolic.svg)
if(EXISTS ${glyph})
  install(FILES ${glyph} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
endif()
