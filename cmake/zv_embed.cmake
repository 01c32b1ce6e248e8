# Turns a binary file into a C++ source holding its bytes as a static table.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P zv_embed.cmake
# The source defines `extern const unsigned char SYMBOL[]` and
# `extern const unsigned int SYMBOL_size` in namespace zorva.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${name}; do not edit.\n"
"namespace zorva {\n"
"extern const unsigned char ${SYMBOL}[];\n"
"extern const unsigned int ${SYMBOL}_size;\n"
"alignas(8) const unsigned char ${SYMBOL}[] = {\n${hex}\n};\n"
"const unsigned int ${SYMBOL}_size = ${size};\n"
"}  // namespace zorva\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
