# cmake -DIN=file -DOUT=file.cpp -DNAME=symbol -P embed.cmake
# Writes a C++ source holding the bytes of IN as NAME[] and NAME##Size.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}" "// Generated from ${IN}.\n#include <cstddef>\nextern const unsigned char ${NAME}[] = {${bytes}};\nextern const size_t ${NAME}Size = ${size};\n")
