#pragma once

#include <optional>
#include <string>

// The whole of the file at `path`, as text; nothing where it cannot be read.
std::optional<std::string> read_text_file(const std::string& path);
