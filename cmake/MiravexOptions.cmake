# Warnings and sanitizers for every target of the build.

add_compile_options(-Wall -Wextra -Wpedantic)
if(MIRAVEX_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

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
