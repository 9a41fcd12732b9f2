# The direction of cli/'s folders: each includes only its own headers and
# those of the folders before it in the way the tool's data goes (args →
# cargo → read → decide → edit → write → out), and host/ (what the Rust
# entry lends). cmd/ and main.cpp may include any. Run as
#   cmake -DCLI=<repo>/cli -P cli_layout.cmake
set(ORDER args cargo read decide edit write out)
set(VIOLATIONS "")
foreach(folder ${ORDER} host)
  file(GLOB files ${CLI}/${folder}/*.h ${CLI}/${folder}/*.cpp)
  list(FIND ORDER ${folder} at)
  foreach(path ${files})
    file(STRINGS ${path} includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" included "${line}")
      list(FIND ORDER ${included} before)
      if(included STREQUAL folder OR included STREQUAL "host")
        continue()
      endif()
      if(folder STREQUAL "host" OR before EQUAL -1 OR NOT before LESS at)
        file(RELATIVE_PATH shown ${CLI} ${path})
        string(APPEND VIOLATIONS "\n  cli/${shown}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(VIOLATIONS)
  message(FATAL_ERROR "cli/: a folder includes one after it (args, cargo, read, decide, edit, "
                      "write, out), or host/ one of them:${VIOLATIONS}")
endif()
message(STATUS "cli/: every folder includes only those before it")
