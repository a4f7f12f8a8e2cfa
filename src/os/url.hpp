// Inside the OS layer only: the part of a file: URL both systems build the same way.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::os::detail {

// Appends a path with "/" separators to url, every byte outside the unreserved set and "/"
// percent-encoded, so no byte of a name is ever read as URL syntax.
void appendUrlPath(std::string& url, std::string_view path);

}  // namespace quorvel::os::detail
