#include "message.h"

std::string message(std::string_view pattern, const FieldValue& value_of) {
  std::string text;
  std::string_view::size_type at = 0;
  while (at < pattern.size()) {
    const std::string_view::size_type open = pattern.find('{', at);
    const std::string_view::size_type close =
        open == std::string_view::npos ? open : pattern.find('}', open);
    if (close == std::string_view::npos) {
      break;
    }
    text += pattern.substr(at, open - at);
    const std::optional<std::string> value = value_of(pattern.substr(open + 1, close - open - 1));
    text += value ? *value : pattern.substr(open, close + 1 - open);
    at = close + 1;
  }
  text += pattern.substr(at);
  return text;
}

std::string message(std::string_view pattern, std::initializer_list<Field> fields) {
  return message(pattern, [&fields](std::string_view name) -> std::optional<std::string> {
    const Field* field = nullptr;
    for (const Field& each : fields) {
      if (each.name == name) {
        field = &each;
      }
    }
    return field != nullptr ? std::optional<std::string>(field->value) : std::nullopt;
  });
}
