#pragma once

// caseren's messages are each written whole, in one place, as a pattern with a named field for
// every part that varies, so that any message a user reads can be found by its words:
//   message("{path} is writable by others: chmod o-w {path}", {{"path", entry.path}})

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

struct Field {
  std::string_view name;
  std::string value;
};

// `pattern` with each "{NAME}" in it replaced by the value of the field of that name. A value is
// put in as it is, braces and all; a "{NAME}" that no field names stays as it is.
std::string message(std::string_view pattern, std::initializer_list<Field> fields);

// A field's value by its name: nothing where there is no field of that name.
using FieldValue = std::function<std::optional<std::string>(std::string_view name)>;

// The same, each value asked of `value_of` only where `pattern` names its field, and once for
// each time it does: for a value that costs a look-up, as a user's name does.
std::string message(std::string_view pattern, const FieldValue& value_of);
