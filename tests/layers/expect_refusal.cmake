# Runs the include check on a small tree with forbidden includes; it must fail, name the
# file and line of each, and leave the allowed ones alone.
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
        "screen/box.h:10: includes \"saver/saver.h\": screen may not include saver"
        "screen/box.h:8: includes \"clock.h\": not a path from the root"
        "screen/box.h:5: includes <termios.h>: <termios.h...> is for hosts only")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not say \"${expected}\":\n${out}")
  endif()
endforeach()
foreach(allowed IN ITEMS "app/program.h:" "saver/saver.h:" "hosts/tty.h:" "<cstdint>")
  string(FIND "${out}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check refused an allowed include in ${allowed}\n${out}")
  endif()
endforeach()
