# Install steps for the desktop entry and the project type, run by
# `cmake --install`. Included before anything is installed, it checks that
# every file to install can be read and makes the desktop entry for the
# prefix of this install (through the setup script, so both write the same
# Exec line), so that a tree that cannot be read installs nothing.
# `pravix_desktop_finish`, called after the other files are in place:
# - writes the desktop entry below the prefix (nothing is written into the
#   build tree);
# - installing into a live prefix (no DESTDIR) refreshes that prefix's MIME
#   and desktop-entry caches with the tools that exist; a package build
#   (DESTDIR set) runs nothing;
# - sets PRAVIX_WRITE_MANIFEST to false when the build tree is not writable,
#   so that CMake's own install_manifest.txt is left out.
# Expects PRAVIX_INSTALL_SOURCES, PRAVIX_SETUP_SCRIPT, PRAVIX_BUILD_TREE,
# PRAVIX_BINDIR and PRAVIX_DATADIR from the install rules.

function(pravix_install_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# True when `path` can be read (written with `mode` -w) by this user.
function(pravix_can out mode path)
  execute_process(COMMAND test ${mode} "${path}" RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

pravix_install_path(pravix_bindir "${PRAVIX_BINDIR}")
pravix_install_path(pravix_datadir "${PRAVIX_DATADIR}")

foreach(f IN LISTS PRAVIX_INSTALL_SOURCES)
  pravix_can(readable -r "${f}")
  if(NOT readable)
    message(FATAL_ERROR "Cannot read ${f}, so nothing was installed. Build the tree (or install) "
                        "as a user who can read all of it.")
  endif()
endforeach()

find_program(pravix_bash bash NO_CACHE)
if(NOT pravix_bash)
  message(FATAL_ERROR "bash is needed to write the desktop entry; nothing was installed.")
endif()
execute_process(
  COMMAND "${pravix_bash}" "${PRAVIX_SETUP_SCRIPT}" --print-entry "${pravix_bindir}/pravix"
  OUTPUT_VARIABLE pravix_entry ERROR_VARIABLE pravix_entry_error RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The desktop entry could not be made, so nothing was installed: "
                      "${pravix_entry_error}")
endif()

# CMake writes install_manifest.txt into the build tree last; a tree built
# by another user cannot take it.
set(pravix_manifest "${PRAVIX_BUILD_TREE}/install_manifest.txt")
if(EXISTS "${pravix_manifest}")
  pravix_can(PRAVIX_WRITE_MANIFEST -w "${pravix_manifest}")
else()
  pravix_can(PRAVIX_WRITE_MANIFEST -w "${PRAVIX_BUILD_TREE}")
endif()

# Runs a cache tool on a folder when the tool exists; its failure warns.
function(pravix_refresh tool folder)
  find_program(tool_path ${tool} NO_CACHE)
  if(tool_path)
    message(STATUS "Running ${tool}: ${folder}")
    execute_process(COMMAND "${tool_path}" "${folder}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(WARNING "${tool} failed (${rc})")
    endif()
  endif()
endfunction()

function(pravix_desktop_finish)
  set(entry "$ENV{DESTDIR}${pravix_datadir}/applications/pravix.desktop")
  message(STATUS "Installing: ${entry}")
  file(WRITE "${entry}" "${pravix_entry}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
  if("$ENV{DESTDIR}" STREQUAL "")
    pravix_refresh(update-mime-database "${pravix_datadir}/mime")
    pravix_refresh(update-desktop-database "${pravix_datadir}/applications")
  endif()
  if(NOT PRAVIX_WRITE_MANIFEST)
    message(STATUS "The build tree is not writable here: ${pravix_manifest} is not written.")
  endif()
endfunction()
