# Assembles "Brisel Server.app": the executable, Info.plist, icons and whatever resources exist.
# Inputs: BUNDLE, EXECUTABLE, CONFIG, ICONS, optionally BACKEND (a brisel-server build) and STATIC
# (the web-mode page build, which the backend serves to browsers from Resources/static).
file(READ "${CONFIG}" config_json)
string(JSON product GET "${config_json}" productName)
string(JSON version GET "${config_json}" version)
string(JSON identifier GET "${config_json}" identifier)

file(REMOVE_RECURSE "${BUNDLE}")
file(MAKE_DIRECTORY "${BUNDLE}/Contents/MacOS" "${BUNDLE}/Contents/Resources")
file(COPY "${EXECUTABLE}" DESTINATION "${BUNDLE}/Contents/MacOS"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY "${ICONS}/icon.icns" DESTINATION "${BUNDLE}/Contents/Resources")

file(WRITE "${BUNDLE}/Contents/Info.plist" "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
    <key>CFBundleName</key>
    <string>${product}</string>
    <key>CFBundleIdentifier</key>
    <string>${identifier}</string>
    <key>CFBundleShortVersionString</key>
    <string>${version}</string>
    <key>CFBundleVersion</key>
    <string>${version}</string>
    <key>CFBundleExecutable</key>
    <string>brisel-desktop</string>
    <key>CFBundleIconFile</key>
    <string>icon.icns</string>
    <key>CFBundlePackageType</key>
    <string>APPL</string>
    <key>LSUIElement</key>
    <true/>
</dict>
</plist>
")

# Debian's caddy, when installed, is the reverse proxy the program supervises.
find_program(CADDY_PROGRAM caddy)
if(CADDY_PROGRAM)
  file(MAKE_DIRECTORY "${BUNDLE}/Contents/Resources/caddy")
  file(COPY_FILE "${CADDY_PROGRAM}" "${BUNDLE}/Contents/Resources/caddy/caddy")
  file(CHMOD "${BUNDLE}/Contents/Resources/caddy/caddy"
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
else()
  message(STATUS "caddy not installed: the bundle goes without a reverse proxy")
endif()

find_program(LITESTREAM_PROGRAM litestream)
if(LITESTREAM_PROGRAM)
  file(MAKE_DIRECTORY "${BUNDLE}/Contents/Resources/litestream")
  file(COPY_FILE "${LITESTREAM_PROGRAM}" "${BUNDLE}/Contents/Resources/litestream/litestream")
endif()

if(BACKEND AND EXISTS "${BACKEND}")
  file(MAKE_DIRECTORY "${BUNDLE}/Contents/Resources/brisel-server")
  file(COPY_FILE "${BACKEND}" "${BUNDLE}/Contents/Resources/brisel-server/brisel-server")
  file(CHMOD "${BUNDLE}/Contents/Resources/brisel-server/brisel-server"
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

if(STATIC)
  if(NOT EXISTS "${STATIC}/index.html")
    message(FATAL_ERROR "${STATIC} is not a page build (no index.html)")
  endif()
  file(COPY "${STATIC}/" DESTINATION "${BUNDLE}/Contents/Resources/static")
endif()
