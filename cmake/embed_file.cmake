# Writes OUTPUT, a C++ source that defines the bytes of INPUT as quenlow::ca_bundle_pem().
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}.\n#include \"net/ca_bundle.h\"\n\n"
     "namespace quenlow {\nnamespace {\nconst unsigned char kBytes[] = {\n${bytes}0};\n}\n\n"
     "std::optional<std::string_view> ca_bundle_pem() {\n"
     "  return std::string_view{reinterpret_cast<const char*>(kBytes), ${size}};\n}\n\n}  // namespace quenlow\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
