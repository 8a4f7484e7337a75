# Fails when the core library holds a fused multiply-add instruction: it is
# built without contraction and no kernel asks for fma, so one would mean a
# copy for a set with FMA rounding otherwise than the others.
# cmake -DOBJDUMP=<objdump> -DLIBRARY=<archive> -P no_contracted_fma.cmake
execute_process(
  COMMAND ${OBJDUMP} -d --no-show-raw-insn -C ${LIBRARY}
  COMMAND awk "/^[0-9a-f]+ </ { fn = $0 } /[[:space:]]vfn?m(add|sub)/ { print fn, $0 }"
  OUTPUT_VARIABLE found
  RESULTS_VARIABLE status)
list(GET status 0 dump_status)
if(NOT dump_status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
if(NOT found STREQUAL "")
  message(FATAL_ERROR "fused multiply-add instructions in ${LIBRARY}:\n${found}")
endif()
