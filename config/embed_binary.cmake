# Turns a binary file into a C++ source defining veskora::icon_artwork.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n#include <cstdint>\nnamespace veskora {\nextern const std::uint8_t icon_artwork[];\nextern const std::size_t icon_artwork_size;\nconst std::uint8_t icon_artwork[] = {\n${bytes}\n};\nconst std::size_t icon_artwork_size = ${size};\n}  // namespace veskora\n")
