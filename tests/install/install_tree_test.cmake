# Installs the build into a fresh prefix and runs the installed reader headless from a folder
# without an issue, so that it finds the installed one. Run by CTest with BUILD_DIR and WORK_DIR.
set(prefix ${WORK_DIR}/prefix)
set(empty ${WORK_DIR}/empty)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${empty})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

include(GNUInstallDirs)
foreach(file
    ${CMAKE_INSTALL_BINDIR}/vornixsys
    ${CMAKE_INSTALL_BINDIR}/vornix
    ${CMAKE_INSTALL_DATADIR}/vornixsys/issue/vx1_data.dat
    ${CMAKE_INSTALL_DATADIR}/vornixsys/issue/vx1_mgfx.dat
    ${CMAKE_INSTALL_DATADIR}/vornixsys/issue/vx1_bgfx.dat
    ${CMAKE_INSTALL_DATADIR}/vornixsys/issue/vx1_mmsx.dat
    ${CMAKE_INSTALL_DATADIR}/applications/vornixsys.desktop
    ${CMAKE_INSTALL_DATADIR}/pixmaps/vornixsys.png
    ${CMAKE_INSTALL_MANDIR}/man6/vornixsys.6
    ${CMAKE_INSTALL_MANDIR}/man1/vornix.1)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# No --data-dir, and the current folder holds no issue: the installed issue is read, and the
# script leaves through the last entry.
execute_process(
  COMMAND ${prefix}/${CMAKE_INSTALL_BINDIR}/vornixsys --headless "--keys=End Enter Esc"
          --trace=${WORK_DIR}/trace.txt
  WORKING_DIRECTORY ${empty} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed reader ended with ${rc}:\n${out}\n${err}")
endif()
file(READ ${WORK_DIR}/trace.txt trace)
if(NOT trace MATCHES "open vx1_data.dat" OR NOT trace MATCHES "exit 0\n$")
  message(FATAL_ERROR "the installed issue was not read to the end:\n${trace}")
endif()
# Named with --data-dir, the empty folder is what is read: the program reports what is missing.
execute_process(
  COMMAND ${prefix}/${CMAKE_INSTALL_BINDIR}/vornixsys --headless --data-dir=${empty} nosound
  WORKING_DIRECTORY ${empty} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "an empty --data-dir was not reported:\n${out}\n${err}")
endif()

# The installed tool runs.
execute_process(COMMAND ${prefix}/${CMAKE_INSTALL_BINDIR}/vornix --help RESULT_VARIABLE rc
                OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed vornix --help ended with ${rc}")
endif()
