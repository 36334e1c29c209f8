# The engine symbols a loadable module takes from the program that loads it.
#   cmake -DMODULE=kest3_visual.so -DNM=nm -DOUT=PREFIX -P kest3_module_symbols.cmake
# writes PREFIX.list, a dynamic list for the program's link
# (-Wl,--dynamic-list): the engine symbols the module uses and those it
# defines as shared copies (inline functions, their static variables,
# vtables, type information), so both sides share one of each; and
# PREFIX.ld, a linker script naming the used ones EXTERN, so the program
# links in every object that defines them (a missing one fails the link
# rather than the module's loading). The engine's symbols are those of
# namespace kest. Files are rewritten only when they change, and PREFIX.stamp
# is touched.
foreach(V MODULE NM OUT)
  if(NOT DEFINED ${V})
    message(FATAL_ERROR "kest3_module_symbols: ${V} not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --format=posix ${MODULE}
                OUTPUT_VARIABLE _table RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "kest3_module_symbols: ${NM} ${MODULE}: ${_err}")
endif()
string(REPLACE "\n" ";" _lines "${_table}")
set(_used)
set(_shared)
foreach(L IN LISTS _lines)
  # posix format: NAME TYPE [VALUE SIZE]
  if(NOT L MATCHES "^([^ ]+) ([A-Za-z]) ?")
    continue()
  endif()
  set(_name ${CMAKE_MATCH_1})
  set(_type ${CMAKE_MATCH_2})
  string(REGEX REPLACE "@.*" "" _name "${_name}")
  if(NOT _name MATCHES "4kest")
    continue()
  endif()
  if(_type STREQUAL "U")
    list(APPEND _used ${_name})
  elseif(_type MATCHES "^[WVu]$")
    list(APPEND _shared ${_name})
  endif()
endforeach()
list(REMOVE_DUPLICATES _used)
list(SORT _used)
list(REMOVE_DUPLICATES _shared)
list(SORT _shared)

set(_list "{\n")
foreach(S IN LISTS _used _shared)
  string(APPEND _list "  ${S};\n")
endforeach()
string(APPEND _list "};\n")
set(_ld "/* Engine symbols the visual module takes from the runner. */\n")
foreach(S IN LISTS _used)
  string(APPEND _ld "EXTERN(${S})\n")
endforeach()

file(WRITE ${OUT}.list.new "${_list}")
file(WRITE ${OUT}.ld.new "${_ld}")
file(COPY_FILE ${OUT}.list.new ${OUT}.list ONLY_IF_DIFFERENT)
file(COPY_FILE ${OUT}.ld.new ${OUT}.ld ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.list.new ${OUT}.ld.new)
file(TOUCH ${OUT}.stamp)
