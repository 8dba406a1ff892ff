# Compiles, syntax only, every kernel source whose code depends on the
# compiler or the processor (a preprocessor test of __SSE2__, __AVX*__,
# __x86_64__, __clang__, __GNUC__ or one of the wide-road switches, in the
# file or in a header it includes), once with PNKS_CHECK_CXX and its flags.
# The build itself only ever sees one compiler on one processor; a file that
# includes what it uses only under one road stops the others, and nothing
# else here would notice.
#   -DPNKS_SOURCE_DIR=...  -DPNKS_CHECK_CXX=...  [-DPNKS_CHECK_FLAGS="..."]
#   -DPNKS_CHECK_NAME=...  (for the messages)
cmake_minimum_required(VERSION 3.25)
if(NOT PNKS_CHECK_CXX)
  message(STATUS "${PNKS_CHECK_NAME}: no such compiler here; skipped")
  # ctest reads this line as the test's skip (SKIP_REGULAR_EXPRESSION).
  message(STATUS "PNKS_CHECK_SKIPPED")
  return()
endif()

set(road_test "#[ \t]*(if|elif|ifdef|ifndef)[^\n]*(__SSE|__AVX|__x86_64__|__clang__|__GNUC__|_WIDE)")
file(GLOB_RECURSE headers ${PNKS_SOURCE_DIR}/src/*.h)
file(GLOB_RECURSE sources ${PNKS_SOURCE_DIR}/src/*.cpp)

# Headers that choose a road, then every header that includes one of them,
# until nothing more is added.
set(road_headers "")
foreach(h ${headers})
  file(READ ${h} text)
  if(text MATCHES "${road_test}")
    get_filename_component(n ${h} NAME)
    list(APPEND road_headers ${n})
  endif()
endforeach()
set(grew TRUE)
while(grew)
  set(grew FALSE)
  foreach(h ${headers})
    get_filename_component(n ${h} NAME)
    if(n IN_LIST road_headers)
      continue()
    endif()
    file(READ ${h} text)
    foreach(r ${road_headers})
      if(text MATCHES "#include \"[^\"]*/${r}\"")
        list(APPEND road_headers ${n})
        set(grew TRUE)
        break()
      endif()
    endforeach()
  endforeach()
endwhile()

set(files "")
foreach(f ${sources})
  file(READ ${f} text)
  set(take FALSE)
  if(text MATCHES "${road_test}")
    set(take TRUE)
  else()
    foreach(r ${road_headers})
      if(text MATCHES "#include \"[^\"]*/${r}\"")
        set(take TRUE)
        break()
      endif()
    endforeach()
  endif()
  if(take)
    list(APPEND files ${f})
  endif()
endforeach()
list(LENGTH files n)
if(n LESS 10)
  message(FATAL_ERROR "${PNKS_CHECK_NAME}: only ${n} sources depend on the road; the search above is broken")
endif()

separate_arguments(flags UNIX_COMMAND "${PNKS_CHECK_FLAGS}")
set(failed "")
foreach(f ${files})
  execute_process(COMMAND ${PNKS_CHECK_CXX} -std=c++17 -fsyntax-only -DPNKS_BUILDING
      -I${PNKS_SOURCE_DIR}/src -I${PNKS_SOURCE_DIR}/include -I${PNKS_SOURCE_DIR}/base
      -Wall -Wextra -Werror -ffp-contract=off ${flags} ${f}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE "${PNKS_SOURCE_DIR}/" "" rel ${f})
    list(APPEND failed ${rel})
    message("${err}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${PNKS_CHECK_NAME}: ${PNKS_CHECK_CXX} ${PNKS_CHECK_FLAGS} stops on: ${failed}")
endif()
message(STATUS "${PNKS_CHECK_NAME}: ${n} sources compile with ${PNKS_CHECK_CXX} ${PNKS_CHECK_FLAGS}")
