# Writes a C++ source holding the bytes of a file, so that the executable
# carries it (the program's logo).
#
#   cmake -DINPUT=<file> -DOUTPUT=<source.cpp> -DNAME=<symbol> -P embed_file.cmake
#
# defines `extern const unsigned char NAME[]` and `extern const std::size_t
# NAME_size`.
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} by cmake/embed_file.cmake; do not edit.\n"
"#include <cstddef>\n"
"extern const unsigned char ${NAME}[];\n"
"extern const std::size_t ${NAME}_size;\n"
"const unsigned char ${NAME}[] = {\n${_bytes}\n};\n"
"const std::size_t ${NAME}_size = ${_size};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
