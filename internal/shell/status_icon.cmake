# The tray icon: sources for framehold_shell, and the glyph rendered from its
# SVG source at build time and compiled in. Included by the module's
# CMakeLists.txt, which adds ${FRAMEHOLD_SHELL_ICON_SOURCES} to framehold_shell
# and links it against GTK and libdbusmenu-glib.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(glyph_svg ${PROJECT_SOURCE_DIR}/data/icons/org.framehold.Framehold-symbolic.svg)
set(glyph_css ${PROJECT_SOURCE_DIR}/data/icons/tray-pixmap.css)
set(glyph_pngs "")
set(glyph_files "")
foreach(size 22 44 88)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/glyph-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} --stylesheet=${glyph_css} -w ${size} -h ${size} -o ${png} ${glyph_svg}
    DEPENDS ${glyph_svg} ${glyph_css}
    COMMENT "Rendering the tray glyph at ${size}x${size}"
    VERBATIM)
  list(APPEND glyph_pngs "${size}:${png}")
  list(APPEND glyph_files ${png})
endforeach()

set(glyph_source ${CMAKE_CURRENT_BINARY_DIR}/glyph_png.cpp)
add_custom_command(
  OUTPUT ${glyph_source}
  COMMAND ${CMAKE_COMMAND} -DOUT=${glyph_source} "-DPNGS=${glyph_pngs}"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/glyph_embed.cmake
  DEPENDS ${glyph_files} ${CMAKE_CURRENT_SOURCE_DIR}/glyph_embed.cmake
  COMMENT "Embedding the tray glyph"
  VERBATIM)

set(FRAMEHOLD_SHELL_ICON_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/placement.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/glyph.cpp
    ${glyph_source}
    ${CMAKE_CURRENT_SOURCE_DIR}/status_icon.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/status_icon_sni.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/status_icon_menu.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/status_icon_xembed.cpp)
