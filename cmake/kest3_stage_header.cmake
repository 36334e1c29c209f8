# Copies one public header to the install staging tree, turning its engine
# includes ("exec/kest_value.h") into installed ones ("kest3/exec/kest_value.h").
# Fails when a public header includes an engine header that is not public.
#   cmake -DIN=... -DOUT=... -DNAME=folder/header.h -DPUBLIC=a.h;b.h -P kest3_stage_header.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${IN}" TEXT)
string(REGEX MATCHALL "#include \"[^\"]+\"" INCLUDES "${TEXT}")
foreach(I IN LISTS INCLUDES)
  string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" H "${I}")
  if(NOT H IN_LIST PUBLIC)
    message(FATAL_ERROR "public header ${NAME} includes ${H}, which is not a public header")
  endif()
  string(REPLACE "${I}" "#include \"kest3/${H}\"" TEXT "${TEXT}")
endforeach()
file(WRITE "${OUT}" "${TEXT}")
