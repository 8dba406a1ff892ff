cmake_minimum_required(VERSION 3.25)
# Both editions export the same C functions: the edition changes their
# behaviour, not the interface.  (The object layer's C++ shared handles are
# the edition's own classes, so its mangled names differ between them.)
include(${CMAKE_CURRENT_LIST_DIR}/exported_symbols.cmake)
# The C functions: the object layer's C++ names are left out.
function(pnks_exported_c library out)
  pnks_exported(${library} names)
  list(FILTER names EXCLUDE REGEX "^_Z")
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()
pnks_exported_c(${PNKS_LIBRARY} default_set)
pnks_exported_c(${PNKS_EDITION_LIBRARY} edition_set)
set(only_default ${default_set})
list(REMOVE_ITEM only_default ${edition_set})
set(only_edition ${edition_set})
list(REMOVE_ITEM only_edition ${default_set})
if(only_default OR only_edition)
  message(FATAL_ERROR "the editions export different C functions: only the default edition "
    "exports [${only_default}], only the 32-bit edition [${only_edition}]")
endif()
list(LENGTH default_set n)
message(STATUS "both editions export the same ${n} C symbols")
