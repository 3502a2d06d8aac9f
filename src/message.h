#pragma once

// caseren's messages are each written whole, in one place, as a pattern with a named field for
// every part that varies, so that any message a user reads can be found by its words:
//   message("{path} is writable by others: chmod o-w {path}", {{"path", entry.path}})

#include <initializer_list>
#include <string>
#include <string_view>

struct Field {
  std::string_view name;
  std::string value;
};

// `pattern` with each "{NAME}" in it replaced by the value of the field of that name. A value is
// put in as it is, braces and all; a "{NAME}" that no field names stays as it is.
std::string message(std::string_view pattern, std::initializer_list<Field> fields);
