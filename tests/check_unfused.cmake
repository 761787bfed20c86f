# Fails when the machine code of the given libraries holds a fused multiply-add: the field's
# vectors and the drawing's coordinates depend on every product and sum being rounded on its
# own, and a compiler flag (an -march with FMA, say) could fuse them without a word.
#   cmake -DOBJDUMP=... -DLIBRARIES="a.a;b.a" -P check_unfused.cmake
if(NOT OBJDUMP)
  message(FATAL_ERROR "no objdump to read the machine code with")
endif()
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${library}
                  OUTPUT_VARIABLE code RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR code STREQUAL "")
    message(FATAL_ERROR "${library}: objdump could not read it")
  endif()
  # x86's FMA and FMA4; ARM's scalar, vector and VFP ones; POWER's scalar and VSX ones; s390x's
  # scalar (register and memory) and vector ones.
  string(REGEX MATCHALL
    "[ \t](vfn?m(add|sub|addsub|subadd)[0-9a-z]*|fn?m(add|sub)s?|fml[as]|x[sv]n?m(add|sub)[a-z]*|vmaddfp|vnmsubfp|m[as][de]br?|wfn?m[as][a-z]*|vfn?m[as][a-z.0-9]*)[ \t\n]"
    fused "${code}")
  if(fused)
    list(REMOVE_DUPLICATES fused)
    message(FATAL_ERROR "${library}: fused multiply-adds: ${fused}")
  endif()
  message(STATUS "${library}: no fused multiply-add")
endforeach()
