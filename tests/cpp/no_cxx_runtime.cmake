# Fails when the library's objects need anything of the C++ runtime: a
# symbol of the standard library or of operator new (`_Z…`), of exception
# handling or RTTI (`__cxa_…`, `__gxx_…`, `_Unwind_…`), or a pure virtual
# function (`__cxa_pure_virtual`). What users link must be C library only;
# what one object needs of another is not a need. Read in nm's portable
# format, the same for every object format; Mach-O's names carry one more
# leading underscore than the C and C++ names they stand for (__Znwm), and
# one is taken off.

cmake_policy(VERSION 3.16)

# symbols(WHICH OUT): "name type" of every symbol that nm lists with WHICH.
function(symbols which out)
  set(result "")
  foreach(object ${OBJECTS})
    execute_process(COMMAND ${NM} -P ${which} ${object} OUTPUT_VARIABLE listed
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${NM} -P ${which} ${object} failed")
    endif()
    file(READ ${object} magic LIMIT 4 HEX)
    string(REPLACE "\n" ";" lines "${listed}")
    foreach(line ${lines})
      # Not REGEX REPLACE "^_": it would take off every leading underscore.
      if((magic STREQUAL "cffaedfe" OR magic STREQUAL "cefaedfe") AND line MATCHES "^_")
        string(SUBSTRING "${line}" 1 -1 line)
      endif()
      list(APPEND result "${line}")
    endforeach()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

symbols(--defined-only defined_lines)
set(defined "")
foreach(line ${defined_lines})
  if(line MATCHES "^([^ ]+) ")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()
symbols(-u undefined_lines)
set(found "")
foreach(line ${undefined_lines})
  if(line MATCHES "^((_Z|__cxa_|__gxx_|_Unwind_)[^ ]*) U")
    if(NOT CMAKE_MATCH_1 IN_LIST defined)
      list(APPEND found "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
if(found)
  string(REPLACE ";" "\n" found "${found}")
  message(FATAL_ERROR "the library needs the C++ runtime:\n${found}")
endif()
