# Run last by `cmake --install`, in place of CMake's own ending, which writes the list of what was
# installed (install_manifest.txt, the uninstall's list) into the build tree and fails there when
# the installer may not write the tree, after everything else is in place. Here the list is written
# where the tree takes it, whole (by a rename: of two installs at once, the later one's list
# stays), and a tree that refuses it is no failure of the install. The caller then ends the install
# script, so CMake's own write does not follow.
if(CMAKE_INSTALL_COMPONENT)
  set(velra_manifest "${VELRA_BINARY_DIR}/install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
else()
  set(velra_manifest "${VELRA_BINARY_DIR}/install_manifest.txt")
endif()
string(REPLACE ";" "\n" velra_manifest_content "${CMAKE_INSTALL_MANIFEST_FILES}")
string(RANDOM LENGTH 16 velra_tag)
set(velra_partial "${velra_manifest}.${velra_tag}")
# `cmake -E touch` reports a refusal in its status, where file(WRITE) would end the install.
execute_process(COMMAND "${CMAKE_COMMAND}" -E touch "${velra_partial}" RESULT_VARIABLE velra_refused
                OUTPUT_QUIET ERROR_QUIET)
if(velra_refused)
  message(STATUS "The build tree is read-only: no ${velra_manifest} written")
else()
  file(WRITE "${velra_partial}" "${velra_manifest_content}")
  file(RENAME "${velra_partial}" "${velra_manifest}")
endif()
