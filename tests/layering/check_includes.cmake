# Every source of the module's layers, the disc-access library and the tool,
# preprocessed with the exact command the build compiles it with: the headers
# the compiler actually opened (however the include was spelt: through an
# include root, relative to the source, by an absolute path, or through
# another header) must lie in a folder the source's own folder may use.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... [-DPART=I -DPARTS=N] -P check_includes.cmake
#
# With PART and PARTS it checks only every Nth entry of the database from the Ith (I from 0),
# so that N runs side by side check them all.
#
# A unity source of the build is checked as the sources it joins. Headers outside the source
# tree (the system's, GoogleTest's) and the build's own (a precompiled header's list) are not
# looked at.
cmake_minimum_required(VERSION 3.20)

set(below_platform include platform)
set(below_io ${below_platform} io)
set(below_stream ${below_io} stream)
set(below_nav ${below_stream} nav)
set(below_rip ${below_nav} rip)
set(below_server ${below_rip} server)
set(below_library include library)
set(below_tools include tools)
set(checked platform io stream nav rip server library tools)

file(REAL_PATH "${SOURCE_DIR}" source_root)
file(REAL_PATH "${BUILD_DIR}" build_root)
file(READ "${build_root}/compile_commands.json" database)
string(JSON count LENGTH "${database}")
set(scratch "${build_root}/layering")
file(MAKE_DIRECTORY "${scratch}")

if(NOT DEFINED PARTS)
  set(PART 0)
  set(PARTS 1)
endif()
set(violations "")
set(looked 0)
math(EXPR last "${count} - 1")
foreach(i RANGE ${PART} ${last} ${PARTS})
  # Each entry taken out of the database once (every GET parses the whole document).
  string(JSON entry GET "${database}" ${i})
  string(JSON file GET "${entry}" file)
  string(JSON directory GET "${entry}" directory)
  file(REAL_PATH "${file}" file BASE_DIRECTORY "${directory}")
  cmake_path(IS_PREFIX source_root "${file}" NORMALIZE inside)
  cmake_path(IS_PREFIX build_root "${file}" NORMALIZE generated)
  if(generated AND file MATCHES "/Unity/unity_[^/]*\\.(c|cxx)$")
    # A unity source of the build (a group of sources of one target, compiled as one): the
    # sources it includes, all of one folder, are checked together.
    file(STRINGS "${file}" included REGEX "^#include \"")
    list(TRANSFORM included REPLACE "^#include \"([^\"]*)\".*" "\\1")
    set(folder "")
    set(names "")
    foreach(source IN LISTS included)
      file(REAL_PATH "${source}" source BASE_DIRECTORY "${directory}")
      file(RELATIVE_PATH source_relative "${source_root}" "${source}")
      string(REGEX REPLACE "/.*" "" source_folder "${source_relative}")
      if(folder AND NOT source_folder STREQUAL folder)
        message(FATAL_ERROR "${file} joins sources of ${folder}/ and ${source_folder}/")
      endif()
      set(folder "${source_folder}")
      list(APPEND names "${source_relative}")
    endforeach()
    if(NOT folder)
      continue()
    endif()
    list(JOIN names ", " relative)
    set(relative "${relative} (one unity source)")
  elseif(NOT inside OR generated OR NOT file MATCHES "\\.(c|cpp)$")
    continue()
  else()
    file(RELATIVE_PATH relative "${source_root}" "${file}")
    string(REGEX REPLACE "/.*" "" folder "${relative}")
  endif()
  if(NOT folder IN_LIST checked)
    continue()
  endif()

  string(JSON command ERROR_VARIABLE no_command GET "${entry}" command)
  if(no_command)
    message(FATAL_ERROR "no command for ${relative} in the compile database")
  endif()
  separate_arguments(arguments UNIX_COMMAND "${command}")
  # The same command, preprocessing only, its dependency list to a scratch
  # file: the object and the build's own dependency files are not touched.
  set(run "")
  set(skip_next FALSE)
  foreach(argument IN LISTS arguments)
    if(skip_next)
      set(skip_next FALSE)
    elseif(argument MATCHES "^-(o|MF|MT|MQ)$")
      set(skip_next TRUE)
    elseif(argument MATCHES "^-(MD|MMD|c)$" OR argument MATCHES "^-(o|MF|MT|MQ).")
    else()
      list(APPEND run "${argument}")
    endif()
  endforeach()
  set(depfile "${scratch}/${i}.d")
  execute_process(COMMAND ${run} -MM -MF "${depfile}" -o "${scratch}/${i}.i"
    WORKING_DIRECTORY "${directory}" RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot preprocess ${relative}:\n${errors}")
  endif()
  file(READ "${depfile}" dependencies)
  string(REPLACE "\\\n" " " dependencies "${dependencies}")
  string(REGEX REPLACE "^[^:]*: *" "" dependencies "${dependencies}")
  separate_arguments(headers UNIX_COMMAND "${dependencies}")
  # As the system resolves them: a ".." after a link to a layer's folder leads
  # out of that folder, which a resolution by the spelling alone would miss.
  execute_process(COMMAND realpath -e ${headers} WORKING_DIRECTORY "${directory}"
    RESULT_VARIABLE status OUTPUT_VARIABLE resolved ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot resolve the headers of ${relative}:\n${errors}")
  endif()
  string(REGEX REPLACE "\n$" "" resolved "${resolved}")
  string(REPLACE "\n" ";" resolved "${resolved}")
  foreach(header IN LISTS resolved)
    cmake_path(IS_PREFIX source_root "${header}" NORMALIZE ours)
    cmake_path(IS_PREFIX build_root "${header}" NORMALIZE made)
    if(NOT ours OR made)
      continue()  # (made: the unity source itself, a precompiled header's list)
    endif()
    file(RELATIVE_PATH header_relative "${source_root}" "${header}")
    string(REGEX REPLACE "/.*" "" header_folder "${header_relative}")
    if(NOT header_folder IN_LIST below_${folder})
      string(REPLACE ";" ", " allowed "${below_${folder}}")
      string(APPEND violations
        "  ${relative} includes ${header_relative} (${folder}/ may use ${allowed})\n")
    endif()
  endforeach()
  math(EXPR looked "${looked} + 1")
endforeach()

if(looked EQUAL 0)
  message(FATAL_ERROR "no source of the layers in ${BUILD_DIR}/compile_commands.json")
endif()
if(violations)
  message(FATAL_ERROR "includes across the layering rule:\n${violations}")
endif()
message(STATUS "${looked} sources keep to the layering rule")
