# The tray icon's tests: placement on its own; the icon against a test
# StatusNotifierWatcher on a private session bus and against real tray hosts
# under Xvfb with openbox.
add_executable(test_shell_placement ${CMAKE_CURRENT_SOURCE_DIR}/placement_test.cpp)
target_link_libraries(test_shell_placement PRIVATE framehold_shell GTest::gtest_main)
gtest_discover_tests(test_shell_placement)

pkg_check_modules(ICON_PROBE_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
add_executable(fh_status_icon_probe ${CMAKE_CURRENT_SOURCE_DIR}/status_icon_probe.cpp)
target_link_libraries(fh_status_icon_probe PRIVATE framehold_shell PkgConfig::ICON_PROBE_GTK)

# The system's interpreter, which has python3-gi (a version manager's shim in
# PATH may not).
find_program(FRAMEHOLD_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT FRAMEHOLD_PYTHON3)
  find_program(FRAMEHOLD_PYTHON3 NAMES python3 REQUIRED)
endif()
set(with_x11 ${PROJECT_SOURCE_DIR}/scripts/with-x11.sh)
# GTK would start the accessibility bus on the private session bus, and its
# daemons would outlive the test. LeakSanitizer leaves the desktop libraries'
# process-long caches alone (lsan.supp).
set(icon_test_env
    NO_AT_BRIDGE=1
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp:print_suppressions=0")

# A test StatusNotifierWatcher on the session bus: registration, properties,
# Activate, the menu, watcher restarts and late watchers.
add_test(NAME shell_icon_sni
         COMMAND ${with_x11} -- ${FRAMEHOLD_PYTHON3}
                 ${CMAKE_CURRENT_SOURCE_DIR}/sni_watcher_test.py $<TARGET_FILE:fh_status_icon_probe>
                 ${PROJECT_SOURCE_DIR}/data/icons/org.framehold.Framehold-symbolic.svg)
set_tests_properties(shell_icon_sni PROPERTIES ENVIRONMENT "${icon_test_env}"
                     RESOURCE_LOCK session_bus_names)

# An XEmbed tray (trayer) without a watcher, then hosts that come and go.
add_test(NAME shell_icon_xembed
         COMMAND ${with_x11} --wm -- ${FRAMEHOLD_PYTHON3}
                 ${CMAKE_CURRENT_SOURCE_DIR}/xembed_tray_test.py $<TARGET_FILE:fh_status_icon_probe>)
set_tests_properties(shell_icon_xembed PROPERTIES ENVIRONMENT "${icon_test_env}"
                     RESOURCE_LOCK session_bus_names)

# The icon toggles the shell's real window (the shell's test program): places
# near every edge of a screen with a top panel, hides on a second Activate;
# the menu opens and quits.
add_test(NAME shell_icon_window
         COMMAND ${with_x11} --wm --screen 1920x1080 -- ${FRAMEHOLD_PYTHON3}
                 ${CMAKE_CURRENT_SOURCE_DIR}/icon_window_test.py $<TARGET_FILE:shell_test_app>)
set_tests_properties(shell_icon_window PROPERTIES ENVIRONMENT "${icon_test_env}"
                     RESOURCE_LOCK session_bus_names)

# A real StatusNotifierItem host: xfce4-panel's status tray. Clicks on the
# icon (xdotool) toggle the window; the host's own menu quits.
add_test(NAME shell_icon_xfce_panel
         COMMAND ${with_x11} --wm --screen 1280x720 -- ${FRAMEHOLD_PYTHON3}
                 ${CMAKE_CURRENT_SOURCE_DIR}/xfce_panel_test.py $<TARGET_FILE:shell_test_app>)
set_tests_properties(shell_icon_xfce_panel PROPERTIES ENVIRONMENT "${icon_test_env}"
                     RESOURCE_LOCK session_bus_names)
