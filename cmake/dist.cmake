# Assembles the two packages from finished build folders (make dist):
#   OUT/tolvane-VERSION-windows.zip       x64/ and x86/ (module, disc-access library,
#                                         tool), include/tolvane.h, README.md and the
#                                         scripts that register and unregister both modules
#   OUT/tolvane-VERSION-linux-ARCH.tar.gz the installed tree (bin/, lib/, include/, the
#                                         pkg-config file) and README.md
# Each archive holds one folder named as the archive.
# Usage: cmake -DSOURCE=.. -DVERSION=.. -DARCH=.. -DLINUX_BUILD=.. -DWINDOWS_BUILD=..
#              -DWINDOWS_X86_BUILD=.. -DOUT=.. -P dist.cmake
foreach(var SOURCE VERSION ARCH LINUX_BUILD WINDOWS_BUILD WINDOWS_X86_BUILD OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "dist.cmake: ${var} is not set")
  endif()
  get_filename_component(${var}_ABS "${${var}}" ABSOLUTE)
endforeach()
set(stage ${OUT_ABS}/stage)
file(REMOVE_RECURSE ${stage})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "dist.cmake: failed (${rc}): ${line}")
  endif()
endfunction()

function(install_build build prefix component)
  run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix} --component ${component} --strip)
endfunction()

function(archive name format)
  if(format STREQUAL "zip")
    set(file ${OUT_ABS}/${name}.zip)
    set(flags cf)
    set(options --format=zip)
  else()
    set(file ${OUT_ABS}/${name}.tar.gz)
    set(flags czf)
    set(options)
  endif()
  file(REMOVE ${file})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${flags} ${file} ${options} ${name}
                  WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dist.cmake: cannot write ${file}")
  endif()
  message(STATUS "${file}")
endfunction()

# Windows: one folder per architecture; the scripts in the line ends of their platform.
set(name tolvane-${VERSION}-windows)
set(root ${stage}/${name})
install_build(${WINDOWS_BUILD_ABS} ${root}/x64 runtime)
install_build(${WINDOWS_X86_BUILD_ABS} ${root}/x86 runtime)
file(COPY ${SOURCE_ABS}/include/tolvane.h DESTINATION ${root}/include)
file(COPY ${SOURCE_ABS}/README.md DESTINATION ${root})
foreach(script register.cmd unregister.cmd)
  configure_file(${SOURCE_ABS}/packaging/${script} ${root}/${script} @ONLY NEWLINE_STYLE CRLF)
endforeach()
archive(${name} zip)

# Linux: the tree cmake --install makes, with the README on top instead of in share/doc.
set(name tolvane-${VERSION}-linux-${ARCH})
set(root ${stage}/${name})
install_build(${LINUX_BUILD_ABS} ${root} runtime)
install_build(${LINUX_BUILD_ABS} ${root} devel)
file(COPY ${SOURCE_ABS}/README.md DESTINATION ${root})
archive(${name} tar.gz)

file(REMOVE_RECURSE ${stage})
