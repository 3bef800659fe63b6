# SPDX-License-Identifier: MIT
# Builds and runs the consumer project in `consumer/` against the library, in
# one of these ways (MODE):
#   installed         installs the runtime and development components (not the
#                     tool) into a fresh prefix, then builds the consumer with
#                     find_package, and with pkg-config run through an rpath,
#                     through LD_LIBRARY_PATH and (it must fail) through neither;
#                     when the build is static (STATIC), with
#                     `pkg-config --static` and neither;
#   build_tree        configures the consumer with MiravexCore_DIR set to the
#                     build folder, which export() filled;
#   add_subdirectory  builds the library inside the consumer's build, with
#                     CLI11 and GoogleTest hidden from find_package;
#   static            builds the library static (BUILD_SHARED_LIBS=OFF) into a
#                     fresh prefix, and the consumer against it with
#                     find_package and with `pkg-config --static`;
#   subproject_install  builds it as with add_subdirectory and installs the
#                     consumer: its program alone, and the library's files too
#                     once the consumer sets MIRAVEX_INSTALL;
#   tool              installs the runtime and the tool, runs the tool and
#                     checks that its man page and bash, zsh and fish
#                     completions are there.
# Each way runs both of the consumer's programs. The consumer compiles as
# C++14; the library's targets must raise it to C++17.
# Variables: MODE, BUILD_DIR, SOURCE_DIR, WORK_DIR, CONSUMER_SOURCE, GENERATOR,
# CXX, BUILD_TYPE, SANITIZE, CXX_FLAGS, LINK_FLAGS, LIBDIR, BINDIR, PKG_CONFIG,
# STATIC.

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
  run(${binary}/registrations)
  run(${binary}/consumer)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# Builds both consumer programs with the flags `pkg-config --static` gives for
# the static libraries installed in `prefix`, and runs them with no library
# path: they carry the libraries.
function(build_and_run_pkg_config_static prefix)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  run(${PKG_CONFIG} --static --cflags --libs miravexcore)
  string(STRIP "${output}" pkg_flags)
  separate_arguments(pkg_flags UNIX_COMMAND "${pkg_flags}")
  separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS} ${LINK_FLAGS}")
  unset(ENV{LD_LIBRARY_PATH})
  foreach(program IN ITEMS registrations main)
    run(${CXX} -std=c++17 ${extra} ${CONSUMER_SOURCE}/${program}.cpp ${pkg_flags}
        -o ${WORK_DIR}/pkg-config-${program})
    run(${WORK_DIR}/pkg-config-${program})
    message(STATUS "pkg-config --static ${program}: ${output}")
  endforeach()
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
  if(STATIC)
    build_and_run_pkg_config_static(${prefix})
    return()
  endif()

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

elseif(MODE STREQUAL "static")
  set(library ${WORK_DIR}/library)
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${library} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_INSTALL_LIBDIR=${LIBDIR}
      -DBUILD_SHARED_LIBS=OFF -DMIRAVEX_BUILD_TOOLS=OFF -DMIRAVEX_BUILD_TESTS=OFF
      -DMIRAVEX_BUILD_EXAMPLES=OFF -DMIRAVEX_WARNINGS_AS_ERRORS=ON "-DMIRAVEX_SANITIZE=${SANITIZE}")
  run(${CMAKE_COMMAND} --build ${library})
  run(${CMAKE_COMMAND} --install ${library} --prefix ${prefix})
  file(GLOB_RECURSE shared LIST_DIRECTORIES false ${prefix}/*.so*)
  file(GLOB archives LIST_DIRECTORIES false RELATIVE ${prefix}/${LIBDIR} ${prefix}/${LIBDIR}/*.a)
  list(SORT archives)
  if(shared OR NOT archives STREQUAL "libMiravexCore.a;libQELBase.a;libQELFactory.a;libQELXMLParser.a")
    message(FATAL_ERROR "a static build installed shared libraries: ${shared}; archives: ${archives}")
  endif()

  build_and_run_consumer(${WORK_DIR}/consumer -DCMAKE_PREFIX_PATH=${prefix})
  message(STATUS "find_package consumer of the static libraries: ${output}")
  build_and_run_pkg_config_static(${prefix})
  # The programs hold the libraries: they run with the prefix gone.
  file(REMOVE_RECURSE ${prefix})
  run(${WORK_DIR}/consumer/registrations)
  run(${WORK_DIR}/pkg-config-registrations)

elseif(MODE STREQUAL "subproject_install")
  # Installing the consumer installs its program and nothing of the library,
  # unless the consumer turns MIRAVEX_INSTALL on.
  set(binary ${WORK_DIR}/consumer)
  build_and_run_consumer(${binary} -DMIRAVEX_SOURCE_DIR=${SOURCE_DIR}
      -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON "-DMIRAVEX_SANITIZE=${SANITIZE}")
  run(${CMAKE_COMMAND} --install ${binary} --prefix ${WORK_DIR}/off)
  file(STRINGS ${binary}/install_manifest.txt manifest)
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${WORK_DIR}/off ${WORK_DIR}/off/*)
  if(NOT manifest STREQUAL "${WORK_DIR}/off/bin/consumer" OR NOT installed STREQUAL "bin/consumer")
    message(FATAL_ERROR "installing the consumer installed more than bin/consumer:\n"
                        "manifest: ${manifest}\nprefix: ${installed}")
  endif()

  # Rebuilt: only installed targets get room in their build rpath for the
  # install rpath.
  run(${CMAKE_COMMAND} -DMIRAVEX_INSTALL=ON ${binary})
  run(${CMAKE_COMMAND} --build ${binary})
  run(${CMAKE_COMMAND} --install ${binary} --prefix ${WORK_DIR}/on)
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${WORK_DIR}/on ${WORK_DIR}/on/*)
  foreach(expected IN ITEMS "^bin/consumer$" "^include/MiravexCore/MiravexCore.h$"
                            "^include/QELPlatform/QELBaseUnknown.h$" "/libMiravexCore[.]"
                            "/libQELBase[.]" "/cmake/MiravexCore/MiravexCoreConfig.cmake$"
                            "/pkgconfig/miravexcore.pc$")
    set(found ${installed})
    list(FILTER found INCLUDE REGEX "${expected}")
    if(NOT found)
      message(FATAL_ERROR "MIRAVEX_INSTALL=ON did not install ${expected}: ${installed}")
    endif()
  endforeach()

elseif(MODE STREQUAL "tool")
  foreach(component IN ITEMS MiravexCore_Runtime MiravexCore_Tool)
    run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component ${component})
  endforeach()
  run(${prefix}/${BINDIR}/ssocred --version)
  message(STATUS "installed tool: ${output}")
  foreach(installed share/man/man1/ssocred.1 share/bash-completion/completions/ssocred
                    share/zsh/site-functions/_ssocred
                    share/fish/vendor_completions.d/ssocred.fish)
    if(NOT EXISTS ${prefix}/${installed})
      message(FATAL_ERROR "not installed: ${installed}")
    endif()
  endforeach()

else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
