# Writes a C++ source that holds the bytes of INPUT as the array NAME (with NAME_SIZE), in the
# namespace NAMESPACE. Run as: cmake -DINPUT=... -DOUTPUT=... -DNAME=... -DNAMESPACE=... -P embed_file.cmake
file(READ "${INPUT}" _hex HEX)
# Only the file's name goes into the output: a folder there would keep another clone's build from
# taking this object from the compiler cache.
get_filename_component(_input_name "${INPUT}" NAME)
string(LENGTH "${_hex}" _length)
math(EXPR _size "${_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${_input_name}; do not edit.\n#include <cstddef>\n\nnamespace ${NAMESPACE} {\n"
  "extern const unsigned char ${NAME}[];\nextern const std::size_t ${NAME}_SIZE;\n"
  "const unsigned char ${NAME}[] = {\n${_bytes}\n};\nconst std::size_t ${NAME}_SIZE = ${_size};\n}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
