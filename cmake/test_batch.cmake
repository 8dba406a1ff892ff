# Writes one compilation unit that holds several test sources (cmake -P).
#   OUT      the unit to write (left untouched when its text is unchanged)
#   NAME     a name unique to the unit, used for its namespaces
#   MEMBERS  the test sources, absolute paths, ';'-separated
#
# Parsing GoogleTest and the standard headers, and instantiating their
# templates, costs each test source more than its own code does; a unit of
# several sources pays that once.  The sources stay as they are written:
#   - every header a member includes is included first, at file scope (a
#     quoted name that exists beside the member becomes that file's path,
#     which is where the member's own #include finds it first), so that the
#     member's own includes, met again below, are spent include guards;
#   - each member is then included inside a namespace of its own, so that
#     its file-local helpers (the same names recur from file to file, with
#     different signatures) can neither collide with nor overload another
#     member's: inside its namespace a member sees its own names and the
#     global ones, exactly as when compiled alone;
#   - each macro a member defines is undefined after it.
# A member whose includes sit inside #if blocks cannot be batched this way
# (the header would land inside the namespace): the script stops there.
cmake_minimum_required(VERSION 3.25)

set(prelude "")
set(body "")
set(index 0)
foreach(member ${MEMBERS})
  get_filename_component(dir ${member} DIRECTORY)
  file(STRINGS ${member} lines)
  set(depth 0)
  set(defined "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*if")
      math(EXPR depth "${depth} + 1")
    elseif(line MATCHES "^[ \t]*#[ \t]*endif")
      math(EXPR depth "${depth} - 1")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      if(NOT depth EQUAL 0)
        message(FATAL_ERROR "${member}: an #include inside #if cannot be batched; "
                            "compile the file alone (PNKS_TEST_BATCH=1) or move the include")
      endif()
      set(header ${CMAKE_MATCH_2})
      if(CMAKE_MATCH_1 STREQUAL "\"" AND EXISTS ${dir}/${header})
        get_filename_component(header ${dir}/${header} ABSOLUTE)
        set(directive "#include \"${header}\"")
      elseif(CMAKE_MATCH_1 STREQUAL "\"")
        set(directive "#include \"${header}\"")
      else()
        set(directive "#include <${header}>")
      endif()
      string(FIND "${prelude}" "${directive}\n" seen)
      if(seen EQUAL -1)
        string(APPEND prelude "${directive}\n")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*define[ \t]+([A-Za-z_][A-Za-z_0-9]*)")
      list(APPEND defined ${CMAKE_MATCH_1})
    endif()
  endforeach()
  string(APPEND body "namespace ${NAME}_${index} {\n#include \"${member}\"\n}  // namespace ${NAME}_${index}\n")
  foreach(macro ${defined})
    string(APPEND body "#undef ${macro}\n")
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated at build time from the test sources below; edit those.\n${prelude}\n${body}")
set(tmp ${OUT}.new)
file(WRITE ${tmp} "${text}")
file(COPY_FILE ${tmp} ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${tmp})
