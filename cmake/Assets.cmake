# The show's data, made from source by the project's own tools at build time:
#   texgen OUTDIR         -> the twenty raw images          (build/data-src/*.raw)
#   musicgen OUT.xm       -> the module                     (build/data-src/anoth2.xm)
#   arc a ARCHIVE N=F ... -> korvi.ac holding all of them   (build/data/korvi.ac)
#   meshgen OUTDIR        -> the three meshes               (build/data/data3d/*.3ds)
# Every step depends on its tool, so the data is made again only when a tool (or its input)
# changes, and the tools write the same bytes every time. A step whose tool does not exist yet
# is left out, so the build stays whole while the tools are being written.

set(SHOW_DATA_SRC_DIR ${CMAKE_BINARY_DIR}/data-src)

# The texture names, in the order the show loads them, from the rows of the show's texture table;
# each is the archive entry NAME.raw.
set(show_texture_table ${CMAKE_SOURCE_DIR}/assets/texturetable.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${show_texture_table})
file(STRINGS ${show_texture_table} show_texture_rows REGEX "^ *{&[A-Za-z0-9_]+, \"[A-Za-z0-9_]+\\.raw\"")
set(SHOW_TEXTURE_NAMES "")
foreach(row ${show_texture_rows})
  string(REGEX REPLACE "^ *{&[A-Za-z0-9_]+, \"([A-Za-z0-9_]+)\\.raw\".*" "\\1" name "${row}")
  list(APPEND SHOW_TEXTURE_NAMES ${name})
endforeach()
list(LENGTH SHOW_TEXTURE_NAMES show_texture_count)
if(show_texture_count EQUAL 0)
  message(FATAL_ERROR "assets/texturetable.h: no texture rows read")
endif()
set(SHOW_MODULE_NAME anoth2.xm)
set(SHOW_MESH_NAMES pallo tikkut cuuba)

set(show_asset_outputs "")
set(show_archive_members "")
set(show_archive_inputs "")

if(TARGET texgen)
  set(texture_files "")
  foreach(name ${SHOW_TEXTURE_NAMES})
    list(APPEND texture_files ${SHOW_DATA_SRC_DIR}/${name}.raw)
    list(APPEND show_archive_members ${name}.raw=${SHOW_DATA_SRC_DIR}/${name}.raw)
  endforeach()
  add_custom_command(
    OUTPUT ${texture_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SHOW_DATA_SRC_DIR}
    COMMAND texgen ${SHOW_DATA_SRC_DIR}
    DEPENDS texgen
    COMMENT "Making the twenty images"
    VERBATIM)
  list(APPEND show_archive_inputs ${texture_files})
  list(APPEND show_asset_outputs ${texture_files})
endif()

if(TARGET musicgen)
  set(module_file ${SHOW_DATA_SRC_DIR}/${SHOW_MODULE_NAME})
  add_custom_command(
    OUTPUT ${module_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SHOW_DATA_SRC_DIR}
    COMMAND musicgen ${module_file}
    DEPENDS musicgen
    COMMENT "Making the music"
    VERBATIM)
  list(PREPEND show_archive_members ${SHOW_MODULE_NAME}=${module_file})
  list(APPEND show_archive_inputs ${module_file})
  list(APPEND show_asset_outputs ${module_file})
endif()

if(TARGET arc AND show_archive_members)
  set(archive_file ${SHOW_DATA_DIR}/korvi.ac)
  add_custom_command(
    OUTPUT ${archive_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SHOW_DATA_DIR}
    # arc a adds to an archive that is there; the build makes it afresh.
    COMMAND ${CMAKE_COMMAND} -E rm -f ${archive_file}
    COMMAND arc a ${archive_file} ${show_archive_members}
    DEPENDS arc ${show_archive_inputs}
    COMMENT "Packing korvi.ac"
    VERBATIM)
  list(APPEND show_asset_outputs ${archive_file})
endif()

if(TARGET meshgen)
  set(mesh_files "")
  foreach(name ${SHOW_MESH_NAMES})
    list(APPEND mesh_files ${SHOW_DATA_DIR}/data3d/${name}.3ds)
  endforeach()
  add_custom_command(
    OUTPUT ${mesh_files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SHOW_DATA_DIR}/data3d
    COMMAND meshgen ${SHOW_DATA_DIR}/data3d
    DEPENDS meshgen
    COMMENT "Making the meshes"
    VERBATIM)
  list(APPEND show_asset_outputs ${mesh_files})
endif()

add_custom_target(assets ALL DEPENDS ${show_asset_outputs})
