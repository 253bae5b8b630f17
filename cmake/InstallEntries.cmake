# Run by `cmake --install`: writes the desktop entry and the D-Bus service with the installed
# program's full path under the prefix given at install time (CMAKE_INSTALL_PREFIX here), for the
# install rules that follow to put in place. A desktop hides an entry whose program is not on its
# PATH, and a prefix such as ~/.local or /opt/velra may not be. Installs the program's licence.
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

set(VELRA_INSTALLED_EXECUTABLE "${velra_exec}")
configure_file("${VELRA_SOURCE_DIR}/src/resources/data/com.lomex.velra.service.in"
               "${VELRA_BINARY_DIR}/com.lomex.velra.service" @ONLY)
# The user unit the D-Bus service names: systemd reads % as the start of a specifier.
string(REPLACE "%" "%%" VELRA_UNIT_EXECUTABLE "${velra_exec}")
configure_file("${VELRA_SOURCE_DIR}/src/resources/data/app-com.lomex.velra.service.in"
               "${VELRA_BINARY_DIR}/app-com.lomex.velra.service" @ONLY)
file(READ "${VELRA_SOURCE_DIR}/src/resources/data/com.lomex.velra.desktop" velra_entry)
string(REPLACE "\nExec=velra " "\nExec=${velra_exec} " velra_entry "${velra_entry}")
file(WRITE "${VELRA_BINARY_DIR}/com.lomex.velra.desktop" "${velra_entry}")

# The program's licence (no permission granted) with the documentation, where packagers look for it.
set(velra_docdir "${VELRA_INSTALL_DOCDIR}")
if(NOT IS_ABSOLUTE "${velra_docdir}")
  set(velra_docdir "${CMAKE_INSTALL_PREFIX}/${velra_docdir}")
endif()
file(INSTALL "${VELRA_SOURCE_DIR}/COPYING" DESTINATION "${velra_docdir}")
