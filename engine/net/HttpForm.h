// The body of an HTML form POST (application/x-www-form-urlencoded): name=value pairs in the
// order given, joined by '&'. Letters, digits and "*-._" stand as they are, a space becomes '+',
// every other byte (UTF-8 text byte by byte) becomes %XX, so '&', '=', '+' and '%' inside a
// name or value can never be read as structure.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace eng::net {

using HttpFormFields = std::vector<std::pair<std::string, std::string>>;

std::string EncodeFormComponent(std::string_view text);
std::string EncodeForm(const HttpFormFields& fields);

}  // namespace eng::net
