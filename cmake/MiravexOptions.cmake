# SPDX-License-Identifier: MIT
# Warnings and sanitizers for every target of the build.

# The warnings, which miravex_link_warnings gives PRIVATE to every target
# compiling sources here: none of it reaches a project that builds these
# libraries with add_subdirectory or links them.
set(MIRAVEX_WARNINGS -Wall -Wextra -Wpedantic)
# The stronger set, on by default, with one exception: the platform's fixed
# signatures count positions and sizes in `int` (Size(), operator[](int)),
# which every use of a standard container turns unsigned, so clang's
# -Wsign-conversion (part of its -Wconversion, not of gcc's) is off.
set(MIRAVEX_STRONGER_WARNINGS -Wshadow -Wold-style-cast -Wcast-qual -Wnon-virtual-dtor -Wconversion)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND MIRAVEX_STRONGER_WARNINGS -Wno-sign-conversion)
endif()
option(MIRAVEX_STRONGER_WARNINGS_ON "Add MIRAVEX_STRONGER_WARNINGS to the warnings" ON)
if(MIRAVEX_STRONGER_WARNINGS_ON)
  list(APPEND MIRAVEX_WARNINGS ${MIRAVEX_STRONGER_WARNINGS})
endif()
if(MIRAVEX_WARNINGS_AS_ERRORS)
  list(APPEND MIRAVEX_WARNINGS -Werror)
endif()

# Gives MIRAVEX_WARNINGS as PRIVATE compile options to every target in
# `directory` and below that compiles sources; called once, after the last target is defined, so that no
# target can be forgotten.
function(miravex_link_warnings directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      # Options rather than a linked INTERFACE target: a static library's
      # exported link interface would name that target, which is not exported.
      target_compile_options(${target} PRIVATE ${MIRAVEX_WARNINGS})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    miravex_link_warnings(${subdirectory})
  endforeach()
endfunction()

if(MIRAVEX_SANITIZE)
  # Global, compile and link alike: an uninstrumented executable that loads an
  # instrumented library aborts at start.
  list(JOIN MIRAVEX_SANITIZE "," _miravex_sanitizers)
  add_compile_options(-fsanitize=${_miravex_sanitizers} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_miravex_sanitizers})
else()
  # Every shared library resolves all its symbols at link time. Not under the
  # sanitizers, whose runtime lives in the executable.
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--no-undefined")
endif()

if(MIRAVEX_BUILD_FUZZERS)
  # Coverage feedback from every library the fuzz targets reach.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
