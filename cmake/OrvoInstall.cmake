# What `cmake --install <build> --prefix <dir>` puts where. It copies what the build made and
# builds nothing (build orvodesk and tamberlo-media first). The programs find the rest relative
# to their own folder (app/common/orvo_program_layout.h), so the tree runs from any prefix:
#   bin/                 orvodesk, tamberlo-media
#   lib/orvo/            app.so, orvodesk-media.so, media-tools/tamberlo-media.exe (a link to the tool)
#   share/orvo/          every file the build puts in bin/data (the app's data), whatever it holds
#   share/applications/  orvodesk.desktop
#   share/icons/hicolor/ the program's icon in each size it is drawn in

install(TARGETS orvodesk tamberlo-media RUNTIME DESTINATION bin)
install(TARGETS app orvodesk_media LIBRARY DESTINATION lib/orvo)
# Nothing of the project is a shared library yet; a library installed beside the app is found from
# wherever the tree lies.
set_target_properties(orvodesk tamberlo-media PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/orvo")
set_target_properties(app orvodesk_media PROPERTIES INSTALL_RPATH "$ORIGIN")

# The app looks for the tool as media-tools/tamberlo-media.exe in the program's library folder.
install(CODE [[
  set(tools "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/orvo/media-tools")
  message(STATUS "Installing: ${tools}/tamberlo-media.exe")
  file(MAKE_DIRECTORY "${tools}")
  file(CREATE_LINK ../../../bin/tamberlo-media "${tools}/tamberlo-media.exe" SYMBOLIC)
]])

install(DIRECTORY "${CMAKE_BINARY_DIR}/bin/data/" DESTINATION share/orvo PATTERN app.so EXCLUDE)

# The desktop entry starts the installed program by its full path, so a prefix need not be on PATH.
install(CODE "set(ORVO_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/host/windows/desktop/orvodesk.desktop.in\")")
install(CODE [[
  set(program "${CMAKE_INSTALL_PREFIX}/bin/orvodesk")
  # Exec quoting: inside double quotes \ " ` $ take a backslash, then every backslash of the value
  # is doubled; a literal % is %%.
  string(REPLACE "\\" "\\\\" quoted "${program}")
  foreach(character "\"" "`" "$")
    string(REPLACE "${character}" "\\${character}" quoted "${quoted}")
  endforeach()
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(ORVO_DESKTOP_EXEC "\"${quoted}\"")
  set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/orvodesk.desktop")
  message(STATUS "Installing: ${entry}")
  configure_file("${ORVO_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
]])

foreach(size 16 24 32 48 64 128 256)
  install(FILES "${PROJECT_SOURCE_DIR}/host/windows/icons/orvodesk-${size}.png"
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME orvodesk.png)
endforeach()
