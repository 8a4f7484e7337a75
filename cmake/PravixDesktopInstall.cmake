# Install step for the desktop entry and the project type, run by
# `cmake --install` after the files below the prefix are in place:
# - the desktop entry starts the installed program by its absolute path,
#   written for the prefix of this install;
# - installing into a live prefix (no DESTDIR) refreshes that prefix's MIME
#   and desktop-entry caches with the tools that exist; a package build
#   (DESTDIR set) runs nothing.
# Expects PRAVIX_DESKTOP_SOURCE, PRAVIX_DESKTOP_STAGE, PRAVIX_BINDIR and
# PRAVIX_DATADIR from the install rules.

function(pravix_install_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

pravix_install_path(bindir "${PRAVIX_BINDIR}")
pravix_install_path(datadir "${PRAVIX_DATADIR}")

# The program as one quoted Exec argument: "`$\ escaped, % doubled, then
# every backslash doubled for the string value.
set(exec_arg "${bindir}/pravix")
string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" exec_arg "${exec_arg}")
string(REPLACE "%" "%%" exec_arg "${exec_arg}")
string(REPLACE "\\" "\\\\" exec_arg "${exec_arg}")
file(READ "${PRAVIX_DESKTOP_SOURCE}" entry)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=\"${exec_arg}\" %f" entry "${entry}")
file(MAKE_DIRECTORY "${PRAVIX_DESKTOP_STAGE}")
file(WRITE "${PRAVIX_DESKTOP_STAGE}/pravix.desktop" "${entry}")
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${PRAVIX_DESKTOP_STAGE}/pravix.desktop")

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

if("$ENV{DESTDIR}" STREQUAL "")
  pravix_refresh(update-mime-database "${datadir}/mime")
  pravix_refresh(update-desktop-database "${datadir}/applications")
endif()
