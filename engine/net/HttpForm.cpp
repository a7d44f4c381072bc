/*
 * Encodes form fields into one string, passing names and values separately through
 * EncodeFormComponent before joining them.
 */
#include "engine/net/HttpForm.h"

namespace eng::net {

std::string EncodeFormComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, because a negative char would break the shift and the table index: byte 0xC3 gives
    // "%C3".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_';
    if (plain) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string EncodeForm(const HttpFormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // Even an empty pair writes "=", so out is empty only before the first pair.
    if (!out.empty()) out += '&';
    out += EncodeFormComponent(name);
    out += '=';
    out += EncodeFormComponent(value);
  }
  return out;
}

}  // namespace eng::net
