# Fails when the core library calls a SLEEF function other than a variant
# without fused multiply-adds named for its set: SLEEF's dispatching names
# pick an FMA variant on a processor with FMA, which rounds otherwise.
# cmake -DNM=<nm> -DLIBRARY=<archive> -P sleef_without_fma.cmake
cmake_policy(SET CMP0007 NEW)
execute_process(
  COMMAND ${NM} -u ${LIBRARY}
  COMMAND awk "$NF ~ /^Sleef_/ { print $NF }"
  OUTPUT_VARIABLE used
  RESULTS_VARIABLE status)
foreach(s IN LISTS status)
  if(NOT s EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
  endif()
endforeach()
string(REPLACE "\n" ";" used "${used}")
list(REMOVE_DUPLICATES used)
list(REMOVE_ITEM used "")
if(NOT used)
  message(FATAL_ERROR "no SLEEF function found in ${LIBRARY}")
endif()
set(wrong "")
foreach(name IN LISTS used)
  if(NOT name MATCHES "^Sleef_[a-z0-9]+_u[0-9]+(sse2|sse4|avx|avx512fnofma|purec)$")
    list(APPEND wrong ${name})
  endif()
endforeach()
if(wrong)
  list(JOIN wrong " " wrong)
  message(FATAL_ERROR "SLEEF functions that may use FMA in ${LIBRARY}: ${wrong}")
endif()
