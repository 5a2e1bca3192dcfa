# Installing and packaging: `cmake --install build --prefix P` puts the build's show, capture
# and arc in P/bin under the product's names (zolda-qvx, zolda-qvx-capture, zolda-qvx-arc: no
# Debian package ships a file of those names) and the data (korvi.ac, data3d/) in
# P/share/zolda-qvx, where the installed programs look for it (from their own folder:
# ../share/zolda-qvx), with what a desktop expects of an installed program: the
# menu entry, the icon in the hicolor theme, AppStream metadata, manual pages made from each
# program's --help (help2man), and the Debian copyright file and changelog. `cpack`
# (scripts/package.sh) makes a Debian package of the same files under /usr.
include(GNUInstallDirs)

# The date everything generated carries: SOURCE_DATE_EPOCH when set (scripts/package.sh sets it
# to the last commit's time), else the last commit's time, so that two builds of one commit
# give the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(SHOW_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE SHOW_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT SHOW_SOURCE_DATE_EPOCH)
    set(SHOW_SOURCE_DATE_EPOCH 0)
  endif()
endif()
set(show_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${SHOW_SOURCE_DATE_EPOCH})  # string(TIMESTAMP) reads it
string(TIMESTAMP SHOW_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP SHOW_RELEASE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${show_saved_epoch}")

# The package's name, which the commands, the data and documentation folders and the manual
# pages are named after, and the desktop's id of the menu entry, the icon and the metadata.
set(SHOW_PACKAGE zolda-qvx)
set(SHOW_APP_ID org.example.ZoldaQvx)
set(SHOW_INSTALLED_show ${SHOW_PACKAGE})
set(SHOW_INSTALLED_capture ${SHOW_PACKAGE}-capture)
set(SHOW_INSTALLED_arc ${SHOW_PACKAGE}-arc)
set(SHOW_DESKTOP_DIR ${CMAKE_BINARY_DIR}/desktop)
file(MAKE_DIRECTORY ${SHOW_DESKTOP_DIR}/man)
configure_file(${CMAKE_SOURCE_DIR}/packaging/${SHOW_APP_ID}.metainfo.xml.in
  ${SHOW_DESKTOP_DIR}/${SHOW_APP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${SHOW_DESKTOP_DIR}/changelog @ONLY)
# The licence's permission text as a Debian copyright paragraph: each line indented by one
# space, an empty line as " .".
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE show_license_lines)
set(SHOW_LICENSE_TEXT "")
set(show_in_text FALSE)
foreach(line IN LISTS show_license_lines)
  if(line MATCHES "^Permission")
    set(show_in_text TRUE)
  endif()
  if(show_in_text)
    if(line STREQUAL "")
      string(APPEND SHOW_LICENSE_TEXT " .\n")
    else()
      string(APPEND SHOW_LICENSE_TEXT " ${line}\n")
    endif()
  endif()
endforeach()
string(STRIP "${SHOW_LICENSE_TEXT}" SHOW_LICENSE_TEXT)
string(PREPEND SHOW_LICENSE_TEXT " ")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${SHOW_DESKTOP_DIR}/copyright @ONLY)

# gzip -n: no name or time in the header.
set(show_desktop_files ${SHOW_DESKTOP_DIR}/changelog.gz)
add_custom_command(OUTPUT ${SHOW_DESKTOP_DIR}/changelog.gz
  COMMAND sh -c "gzip -9nc changelog >changelog.gz"
  DEPENDS ${SHOW_DESKTOP_DIR}/changelog WORKING_DIRECTORY ${SHOW_DESKTOP_DIR} VERBATIM)

# The icon at the sizes desktops ask for: up to 64 pixels every pixel of the 16×16 art a square,
# at 128 and 256 drawn for the size from the art's ball and rays (icongen --png).
set(SHOW_ICON_SIZES 16 32 48 64 128 256)
foreach(size ${SHOW_ICON_SIZES})
  set(png ${SHOW_DESKTOP_DIR}/icons/${size}x${size}/${SHOW_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SHOW_DESKTOP_DIR}/icons/${size}x${size}
    COMMAND icongen --png ${size} ${png}
    DEPENDS icongen VERBATIM)
  list(APPEND show_desktop_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The manual pages, from each program's --help and --version, run by its installed name (a
# link to the build's program: usage and version lines name the program as it was started).
# arc's page takes its synopsis from packaging/arc.h2m.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(show_man_show "play the real-time OpenGL show to its tracker module")
  set(show_man_capture "render the show off screen to a video or a still picture")
  set(show_man_arc "list, test, extract and add the entries of the show's archive")
  file(MAKE_DIRECTORY ${SHOW_DESKTOP_DIR}/bin)
  foreach(program show capture arc)
    set(installed ${SHOW_INSTALLED_${program}})
    set(page ${SHOW_DESKTOP_DIR}/man/${installed}.1.gz)
    set(include_option "")
    set(include_file "")
    if(EXISTS ${CMAKE_SOURCE_DIR}/packaging/${program}.h2m)
      set(include_file ${CMAKE_SOURCE_DIR}/packaging/${program}.h2m)
      set(include_option --include=${include_file})
    endif()
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${program}> ${SHOW_DESKTOP_DIR}/bin/${installed}
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${SHOW_SOURCE_DATE_EPOCH} SDL_AUDIODRIVER=dummy
              sh -c "\"$0\" --no-info --section 1 --name \"$1\" $4 \"$2\" | gzip -9n >\"$3\""
              ${HELP2MAN} ${show_man_${program}} ${SHOW_DESKTOP_DIR}/bin/${installed} ${page}
              "${include_option}"
      DEPENDS ${program} ${include_file} VERBATIM)
    list(APPEND show_desktop_files ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(WARNING "No help2man: the manual pages are not made (scripts/setup.sh installs it)")
endif()
add_custom_target(desktop_files ALL DEPENDS ${show_desktop_files})

install(TARGETS show capture arc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Renamed once installed (and stripped, for the package), so the build keeps its short names.
foreach(program show capture arc)
  install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${SHOW_INSTALLED_${program}}\")")
endforeach()
install(FILES ${SHOW_DATA_DIR}/korvi.ac DESTINATION ${CMAKE_INSTALL_DATADIR}/${SHOW_PACKAGE})
install(DIRECTORY ${SHOW_DATA_DIR}/data3d DESTINATION ${CMAKE_INSTALL_DATADIR}/${SHOW_PACKAGE})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${SHOW_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SHOW_DESKTOP_DIR}/${SHOW_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${SHOW_DESKTOP_DIR}/copyright ${SHOW_DESKTOP_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${SHOW_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SHOW_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zolda qvx, a real-time OpenGL show played to a tracker module")
# Lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
  "Five scenes rendered in step with the music, full screen or in a window\n(zolda-qvx), an off-line renderer of the show to a video (zolda-qvx-capture)\nand the archive tool (zolda-qvx-arc).")
set(CPACK_PACKAGE_CONTACT "The show's developers <show@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": nothing in it is played (and Debian keeps games in /usr/games).
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# Folders 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The programs go in without their symbols (the build's own binaries keep them).
set(CPACK_STRIP_FILES ON)
# The libraries the programs link come from dpkg-shlibdeps; SDL opens the GL driver at run time,
# so that one is named here. capture makes videos through ffmpeg.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
include(CPack)
