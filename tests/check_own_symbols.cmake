# Fails when an object compiled for an instruction set the build does not assume defines a
# symbol that other code could be linked against, besides its entry points: an inline function
# or template made there (a header's helper the compiler chose not to inline) could be the copy
# the linker keeps, and then code that runs on every CPU would run AVX2 instructions.
#   cmake -DNM=... -DOBJECTS="a.o;b.o" -DENTRIES=<regex of the entry points> \
#         -P check_own_symbols.cmake
if(NOT NM)
  message(FATAL_ERROR "no nm to read the symbols with")
endif()
set(entries 0)
set(others "")
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} --defined-only -C ${object}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${object}: nm could not read it")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    # Upper-case kinds are global (T, W, V, D, B, R, u); lower-case ones stay in the object.
    if(line MATCHES "^[0-9a-fA-F]* [A-Zu] (.*)$")
      set(name "${CMAKE_MATCH_1}")
      if(name MATCHES "${ENTRIES}")
        math(EXPR entries "${entries} + 1")
      else()
        list(APPEND others "${name}")
      endif()
    endif()
  endforeach()
endforeach()
if(others)
  list(JOIN others "\n  " text)
  message(FATAL_ERROR "defined besides the entry points:\n  ${text}")
endif()
if(entries EQUAL 0)
  message(FATAL_ERROR "no entry point found in ${OBJECTS}")
endif()
message(STATUS "${entries} entry points and nothing else to link against")
