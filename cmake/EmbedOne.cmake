# Writes one embedded resource as a C++ source with an accessor function named after the resource.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(MAKE_C_IDENTIFIER "${NAME}" ident)
file(WRITE "${OUTPUT}"
"#include <cstdint>\n#include <span>\n"
"namespace velkorand::resources {\n"
"namespace { const std::uint8_t data[] = {${bytes} 0}; }\n"
"// \"${NAME}\"\n"
"std::span<const std::uint8_t> ${ident}() { return {data, ${size}}; }\n"
"}\n")
