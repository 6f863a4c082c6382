# Runs the include check on a tree with a forbidden include; it must fail and name the
# file and line.
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -P ${CHECK}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a forbidden include:\n${out}")
endif()
foreach(expected IN ITEMS
        "platform/clock.h:4: includes \"app/program.h\": platform may not include app"
        "screen/box.h:8: includes \"saver/saver.h\": screen may not include saver"
        "screen/box.h:6: includes \"clock.h\": not a path from the root")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not say \"${expected}\":\n${out}")
  endif()
endforeach()
foreach(allowed IN ITEMS "app/program.h:" "saver/saver.h:")
  string(FIND "${out}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check refused an allowed include in ${allowed}\n${out}")
  endif()
endforeach()
