# Configures a small tree whose libraries link a folder the table lets them only see, once
# directly and once through another library; the configure must fail and name both, and
# leave the allowed link alone.
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK} -DLAYERS=${LAYERS}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
file(REMOVE_RECURSE ${WORK})
if(result EQUAL 0)
  message(FATAL_ERROR "the link check passed a forbidden link:\n${out}")
endif()
string(REGEX REPLACE "[ \n]+" " " flat "${out}")
foreach(expected IN ITEMS
        "top (top) links lower (lower) through its libraries; layers.txt gives it only the headers"
        "side (side) links lower (lower): not allowed by layers.txt")
  string(FIND "${flat}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the link check did not say \"${expected}\":\n${out}")
  endif()
endforeach()
string(FIND "${flat}" "middle (middle) links" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the link check refused an allowed link:\n${out}")
endif()
