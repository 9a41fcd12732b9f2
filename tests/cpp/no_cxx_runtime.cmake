# Fails when the library's object needs anything of the C++ runtime: a
# symbol of the standard library or of operator new (`_Z…`), of exception
# handling or RTTI (`__cxa_…`, `__gxx_…`, `_Unwind_…`), or a pure virtual
# function (`__cxa_pure_virtual`). What users link must be C library only.
execute_process(COMMAND ${NM} -u ${OBJECTS} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -u ${OBJECTS} failed")
endif()
string(REGEX MATCHALL "U (_Z|__cxa_|__gxx_|_Unwind_)[^\n]*" found "${undefined}")
if(found)
  string(REPLACE ";" "\n" found "${found}")
  message(FATAL_ERROR "the library needs the C++ runtime:\n${found}")
endif()
