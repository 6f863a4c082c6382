# cmake -DBINARY=<program> -DMODULE=<a module of it> [-DENTRY=<its entry point>]
#       -DMACHINE=<libraries that hold state> -P check_exports.cmake
# The module and the binary meet only through the port: fails when the module's dynamic
# symbol table holds anything but its entry point, when the binary exports a symbol of
# its own (one that none of the shared libraries it needs defines as well: those the
# linker must keep, such as data the C library's code binds to), or when the module
# carries a function of the libraries that hold the process's state (the machine, the
# process services' ends of a run): a second copy beside the binary's.
cmake_minimum_required(VERSION 3.25)
if(DEFINED ENTRY)
  set(entry ${ENTRY})
else()
  set(entry stormquill_sdl_entries)
endif()

# The defined dynamic symbols of a file, one name a list item, versions dropped.
function(defined_dynamic file out)
  execute_process(COMMAND nm -D --defined-only --format=posix ${file}
                  OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm cannot read the dynamic symbols of ${file}")
  endif()
  string(REGEX REPLACE "@[^ \n]*" "" text "${text}")
  string(REGEX REPLACE " [^ \n]+( [^\n]*)?\n" ";" names "${text}")
  list(FILTER names EXCLUDE REGEX "^$")
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Fails, listing the symbols one a line, unless the list is empty.
function(refuse_any symbols why)
  if(symbols)
    string(REPLACE ";" "\n  " shown "${symbols}")
    message(FATAL_ERROR "${why}:\n  ${shown}")
  endif()
endfunction()

defined_dynamic(${MODULE} module)
set(extra "${module}")
list(REMOVE_ITEM extra ${entry})
if(NOT entry IN_LIST module)
  list(APPEND extra "(not ${entry})")
endif()
refuse_any("${extra}" "${MODULE} must export ${entry} alone; it exports besides")

defined_dynamic(${BINARY} binary)
if(binary)
  execute_process(COMMAND ldd ${BINARY} OUTPUT_VARIABLE needed RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ldd cannot list what ${BINARY} needs")
  endif()
  string(REGEX MATCHALL "=> [^ ]+" paths "${needed}")
  set(theirs "")
  foreach(path IN LISTS paths)
    string(SUBSTRING "${path}" 3 -1 path)
    defined_dynamic(${path} names)
    list(APPEND theirs ${names})
  endforeach()
  set(own "")
  foreach(name IN LISTS binary)
    if(NOT name IN_LIST theirs)
      list(APPEND own ${name})
    endif()
  endforeach()
  refuse_any("${own}" "${BINARY} exports symbols of its own")
endif()

# Every function the stateful libraries define, against everything the module defines.
set(machine "")
foreach(library IN LISTS MACHINE)
  execute_process(COMMAND nm --defined-only --extern-only --format=posix ${library}
                  OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm cannot read ${library}")
  endif()
  string(REGEX MATCHALL "\n[^ \n]+ T " functions "\n${text}")
  list(APPEND machine ${functions})
endforeach()
execute_process(COMMAND nm --defined-only --format=posix ${MODULE} OUTPUT_VARIABLE text)
string(REGEX MATCHALL "\n[^ \n]+ [Tt] " held "\n${text}")
string(REGEX REPLACE " [Tt] " "" held "${held}")
set(copies "")
foreach(symbol IN LISTS machine)
  string(REGEX REPLACE " T $" "" symbol "${symbol}")
  if(symbol IN_LIST held)
    string(STRIP "${symbol}" symbol)
    list(APPEND copies "${symbol}")
  endif()
endforeach()
refuse_any("${copies}" "${MODULE} carries functions of the binary's stateful libraries")
list(LENGTH machine machine_count)
message(STATUS "${MODULE} exports ${entry} alone and holds none of the ${machine_count} "
        "functions of the machine and the process's ends; ${BINARY} exports nothing of its own")
