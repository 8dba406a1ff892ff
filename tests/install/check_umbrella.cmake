# <ks.h> is the one header a host of the function layers includes: every
# header that declares an exported function (KS_API) is reached from it,
# but those of the C++ object layer (object_layer/, eval/compact/), which a
# C host cannot include.
#   -DPNKS_SOURCE_DIR=...  -DPNKS_C_COMPILER=...  -DPNKS_WORK_DIR=...
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY ${PNKS_WORK_DIR})
set(probe ${PNKS_WORK_DIR}/umbrella.c)
file(WRITE ${probe} "#include <ks.h>\n")
execute_process(COMMAND ${PNKS_C_COMPILER} -std=c99 -M -I${PNKS_SOURCE_DIR}/src -I${PNKS_SOURCE_DIR}/include
    -I${PNKS_SOURCE_DIR}/base ${probe}
  RESULT_VARIABLE rc OUTPUT_VARIABLE deps ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ks.h does not compile as C99:\n${err}")
endif()
string(REPLACE "\\\n" " " deps "${deps}")
file(GLOB_RECURSE headers RELATIVE ${PNKS_SOURCE_DIR}/src ${PNKS_SOURCE_DIR}/src/*.h)
set(missing "")
foreach(h ${headers})
  if(h MATCHES "^(object_layer|eval/compact)/")
    continue()
  endif()
  file(READ ${PNKS_SOURCE_DIR}/src/${h} text)
  if(NOT text MATCHES "KS_API")
    continue()
  endif()
  string(FIND "${deps}" "src/${h}" at)
  if(at EQUAL -1)
    list(APPEND missing ${h})
  endif()
endforeach()
if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "headers with exported functions that <ks.h> does not include:\n  ${missing}")
endif()
message(STATUS "every header with exported functions is reached from <ks.h>")
