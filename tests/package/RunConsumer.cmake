# SPDX-License-Identifier: MIT
# Builds and runs the consumer project in `consumer/` against the library, in
# one of four ways (MODE):
#   installed         installs the runtime and development components (not the
#                     tool) into a fresh prefix, then builds the consumer with
#                     find_package, and with pkg-config run through an rpath,
#                     through LD_LIBRARY_PATH and (it must fail) through neither;
#   build_tree        configures the consumer with MiravexCore_DIR set to the
#                     build folder, which export() filled;
#   add_subdirectory  builds the library inside the consumer's build, with
#                     CLI11 and GoogleTest hidden from find_package;
#   tool              installs the runtime and the tool, runs the tool and
#                     checks that its man page and bash completion are there.
# The consumer compiles as C++14; the library's targets must raise it to C++17.
# Variables: MODE, BUILD_DIR, SOURCE_DIR, WORK_DIR, CONSUMER_SOURCE, GENERATOR,
# CXX, BUILD_TYPE, SANITIZE, CXX_FLAGS, LINK_FLAGS, LIBDIR, BINDIR, PKG_CONFIG.

# Runs a command; fails the test unless it exits with 0. Leaves what it
# printed in `output`.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# Configures, builds and runs the consumer project in `binary`, with the extra
# configure arguments that follow.
function(build_and_run_consumer binary)
  run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${binary} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" ${ARGN})
  run(${CMAKE_COMMAND} --build ${binary})
  run(${binary}/consumer)
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

if(MODE STREQUAL "installed")
  foreach(component IN ITEMS MiravexCore_Runtime MiravexCore_Development)
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component ${component})
  endforeach()
  if(EXISTS ${prefix}/${BINDIR})
    message(FATAL_ERROR "the library's components installed ${prefix}/${BINDIR}")
  endif()

  build_and_run_consumer(${WORK_DIR}/consumer -DCMAKE_PREFIX_PATH=${prefix})
  message(STATUS "find_package consumer: ${output}")

  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs miravexcore)
  string(STRIP "${output}" pkg_flags)
  separate_arguments(pkg_flags UNIX_COMMAND "${pkg_flags}")
  foreach(flag IN LISTS pkg_flags)
    if(flag MATCHES "^-[IL](.*)$")
      if(NOT IS_DIRECTORY "${CMAKE_MATCH_1}")
        message(FATAL_ERROR "pkg-config names a folder that is not there: ${flag}")
      endif()
    endif()
  endforeach()
  run(${PKG_CONFIG} --variable=libdir miravexcore)
  string(STRIP "${output}" libdir)
  separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS} ${LINK_FLAGS}")

  set(with_rpath ${WORK_DIR}/pkg-config-rpath)
  run(${CXX} -std=c++17 ${extra} ${CONSUMER_SOURCE}/main.cpp ${pkg_flags} -Wl,-rpath,${libdir}
      -o ${with_rpath})
  run(${with_rpath})
  message(STATUS "pkg-config consumer, rpath: ${output}")

  set(without_rpath ${WORK_DIR}/pkg-config-plain)
  run(${CXX} -std=c++17 ${extra} ${CONSUMER_SOURCE}/main.cpp ${pkg_flags} -o ${without_rpath})
  execute_process(COMMAND ${without_rpath} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    message(FATAL_ERROR "a program without rpath found the libraries without LD_LIBRARY_PATH")
  endif()
  set(ENV{LD_LIBRARY_PATH} ${libdir})
  run(${without_rpath})
  message(STATUS "pkg-config consumer, LD_LIBRARY_PATH: ${output}")

elseif(MODE STREQUAL "build_tree")
  build_and_run_consumer(${WORK_DIR}/consumer -DMiravexCore_DIR=${BUILD_DIR})
  message(STATUS "build-tree consumer: ${output}")

elseif(MODE STREQUAL "add_subdirectory")
  # The library's own warnings as errors: the consumer must still build with
  # a warning of its own.
  build_and_run_consumer(${WORK_DIR}/consumer -DMIRAVEX_SOURCE_DIR=${SOURCE_DIR}
      -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON "-DMIRAVEX_SANITIZE=${SANITIZE}"
      -DMIRAVEX_WARNINGS_AS_ERRORS=ON)
  message(STATUS "add_subdirectory consumer: ${output}")

elseif(MODE STREQUAL "tool")
  foreach(component IN ITEMS MiravexCore_Runtime MiravexCore_Tool)
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component ${component})
  endforeach()
  run(${prefix}/${BINDIR}/ssocred --version)
  message(STATUS "installed tool: ${output}")
  foreach(installed share/man/man1/ssocred.1 share/bash-completion/completions/ssocred)
    if(NOT EXISTS ${prefix}/${installed})
      message(FATAL_ERROR "not installed: ${installed}")
    endif()
  endforeach()

else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
