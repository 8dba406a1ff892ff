cmake_minimum_required(VERSION 3.25)
# Configures the edition build once (later builds re-run its configure step
# themselves when the lists change) and builds the library with the edition
# tests there.
if(NOT EXISTS ${PNKS_SOURCE_DIR}/build/edition32/CMakeCache.txt)
  execute_process(COMMAND ${PNKS_CMAKE} --preset edition32
    WORKING_DIRECTORY ${PNKS_SOURCE_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the edition build failed")
  endif()
endif()
execute_process(COMMAND ${PNKS_CMAKE} --build --preset edition32
  WORKING_DIRECTORY ${PNKS_SOURCE_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the edition tests failed")
endif()
