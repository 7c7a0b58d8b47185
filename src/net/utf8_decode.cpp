#include "net/utf8_decode.h"

namespace quenlow {

// Stand-in so the library links; the real decoder lands from its own branch.
std::string decode_utf8(std::string_view bytes) { return std::string(bytes); }

}  // namespace quenlow
