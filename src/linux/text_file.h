#pragma once

#include <optional>
#include <string>

// The whole of the file at `path`, as text; nothing where it cannot be read.
std::optional<std::string> read_text_file(const std::string& path);

// The whole of what can be read from the descriptor `fd`, by read(2) (a stream takes a read error
// for the end of the file); nothing where a read fails.
std::optional<std::string> read_all(int fd);
