# Writes a C++ source that holds a binary file as a constant byte array.
# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=Symbol -DSIZE=kSizeConstant -DSOURCE=what -P embed.cmake
foreach(var INPUT OUTPUT NAME SIZE SOURCE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
set(bytes "")
set(at 0)
while(at LESS digits)
  string(SUBSTRING "${hex}" ${at} 32 line)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " line "${line}")
  string(STRIP "${line}" line)
  string(APPEND bytes "    ${line}\n")
  math(EXPR at "${at} + 32")
endwhile()

file(WRITE "${OUTPUT}.new"
  "// Made by the build from ${SOURCE}; edit that, not this file.\n"
  "#include \"app/assets/assets.h\"\n\n"
  "namespace app {\n\n"
  "const uint8_t ${NAME}[] = {\n${bytes}};\n"
  "static_assert(sizeof(${NAME}) == ${SIZE}, \"${SOURCE} gave the wrong number of bytes\");\n\n"
  "}  // namespace app\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
