# Installs the library into a scratch prefix, then builds and runs a C99 and a
# C++17 host program against it twice: through find_package and through
# pkg-config.  Both hand the runtime's fread and fwrite straight to the
# kernel's file-hook installers, warnings as errors.
set(prefix ${PNKS_WORK_DIR}/prefix)
file(REMOVE_RECURSE ${PNKS_WORK_DIR})
file(MAKE_DIRECTORY ${PNKS_WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGV}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

run(${CMAKE_COMMAND} --install ${PNKS_BINARY_DIR} --prefix ${prefix})

string(REPLACE ";" " " extra "${PNKS_EXTRA_FLAGS}")
set(ENV{ASAN_OPTIONS} "detect_leaks=1")

# find_package
run(${CMAKE_COMMAND} -S ${PNKS_SOURCE_DIR}/tests/install/consumer -B ${PNKS_WORK_DIR}/cmake
    -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${PNKS_C_COMPILER}
    -DCMAKE_CXX_COMPILER=${PNKS_CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${extra}" "-DCMAKE_CXX_FLAGS=${extra}" "-DCMAKE_EXE_LINKER_FLAGS=${extra}")
run(${CMAKE_COMMAND} --build ${PNKS_WORK_DIR}/cmake)
run(${PNKS_WORK_DIR}/cmake/consumer)
run(${PNKS_WORK_DIR}/cmake/consumer_cxx)

# pkg-config
if(PNKS_PKG_CONFIG)
  file(GLOB pcdir ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "${pcdir}")
  execute_process(COMMAND ${PNKS_PKG_CONFIG} --cflags --libs pnKS
    RESULT_VARIABLE rc OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not find pnKS")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra_list UNIX_COMMAND "${extra}")
  get_filename_component(libdir ${pcdir} DIRECTORY)
  run(${PNKS_C_COMPILER} -std=c99 -Wall -Wextra -Werror -pedantic ${extra_list}
      ${PNKS_SOURCE_DIR}/tests/install/consumer/consumer.c ${flags}
      -Wl,-rpath,${libdir} -lm -o ${PNKS_WORK_DIR}/consumer_pc)
  run(${PNKS_WORK_DIR}/consumer_pc)
  run(${PNKS_CXX_COMPILER} -std=c++17 -Wall -Wextra -Werror -pedantic ${extra_list}
      ${PNKS_SOURCE_DIR}/tests/install/consumer/consumer.cpp ${flags}
      -Wl,-rpath,${libdir} -o ${PNKS_WORK_DIR}/consumer_cxx_pc)
  run(${PNKS_WORK_DIR}/consumer_cxx_pc)
else()
  message(FATAL_ERROR "pkg-config is not installed")
endif()
