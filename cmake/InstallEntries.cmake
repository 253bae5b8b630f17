# Run by `cmake --install`: writes the desktop entry and the D-Bus service with the installed
# program's full path under the prefix given at install time (CMAKE_INSTALL_PREFIX here), straight
# into the installed tree (under DESTDIR, and listed in the install manifest). A desktop hides an
# entry whose program is not on its PATH, and a prefix such as ~/.local or /opt/velra may not be.
# The templates are read from the source tree and nothing is written into the build tree: a build
# tree the installer may not write installs, and installs into several prefixes at once never
# share a file.
set(velra_bindir "${VELRA_INSTALL_BINDIR}")
if(NOT IS_ABSOLUTE "${velra_bindir}")
  set(velra_bindir "${CMAKE_INSTALL_PREFIX}/${velra_bindir}")
endif()
set(velra_exec "${velra_bindir}/velra")
# Both formats take a quoted argument, with \ " ` $ escaped inside, where a plain one would split.
if(velra_exec MATCHES "[ \t\"'\\$`]")
  string(REGEX REPLACE "([\"\\$`])" "\\\\\\1" velra_exec "${velra_exec}")
  set(velra_exec "\"${velra_exec}\"")
endif()

# Writes `content` as `name` in `destination` (relative to the prefix, or absolute) the way
# file(INSTALL) puts a file there: under DESTDIR, mode 0644, reported and listed in the manifest. It
# lands whole, by a rename, so a reader never sees half of it.
function(velra_install_generated destination name content)
  set(dir "${destination}")
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  set(staged "$ENV{DESTDIR}${dir}")
  file(MAKE_DIRECTORY "${staged}")
  message(STATUS "Installing: ${staged}/${name}")
  string(RANDOM LENGTH 16 tag)
  set(partial "${staged}/.${name}.${tag}")
  file(WRITE "${partial}" "${content}")
  file(CHMOD "${partial}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(RENAME "${partial}" "${staged}/${name}")
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${dir}/${name}" PARENT_SCOPE)
endfunction()

set(VELRA_INSTALLED_EXECUTABLE "${velra_exec}")
file(READ "${VELRA_SOURCE_DIR}/src/resources/data/com.lomex.velra.service.in" velra_service)
string(CONFIGURE "${velra_service}" velra_service @ONLY)
velra_install_generated("${VELRA_INSTALL_DATADIR}/dbus-1/services" com.lomex.velra.service "${velra_service}")
# The user unit the D-Bus service names: systemd reads % as the start of a specifier.
string(REPLACE "%" "%%" VELRA_UNIT_EXECUTABLE "${velra_exec}")
file(READ "${VELRA_SOURCE_DIR}/src/resources/data/app-com.lomex.velra.service.in" velra_unit)
string(CONFIGURE "${velra_unit}" velra_unit @ONLY)
velra_install_generated("${VELRA_INSTALL_DATADIR}/systemd/user" app-com.lomex.velra.service "${velra_unit}")

file(READ "${VELRA_SOURCE_DIR}/src/resources/data/com.lomex.velra.desktop" velra_entry)
string(REPLACE "\nExec=velra " "\nExec=${velra_exec} " velra_entry "${velra_entry}")
velra_install_generated("${VELRA_INSTALL_DATADIR}/applications" com.lomex.velra.desktop "${velra_entry}")
