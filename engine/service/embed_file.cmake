# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<symbol> -P embed_file.cmake
# Writes a translation unit that holds the file's bytes as zvEngineService::<NAME> (with a terminating
# zero that <NAME>_SIZE does not count).
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}.\n#include <stdint.h>\nnamespace zvEngineService\n{\n"
  "extern const char ${NAME}[];\nextern const uint32_t ${NAME}_SIZE;\n"
  "const char ${NAME}[] = {\n${bytes}0x00 };\nconst uint32_t ${NAME}_SIZE = ${size};\n}\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
