#include "message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(Message, FillsEachFieldWhereverItStands) {
  const struct {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"no fields at all", "no fields at all"},
      {"{path} is writable by others: chmod o-w {path}",
       "/opt/c is writable by others: chmod o-w /opt/c"},
      {"{path}", "/opt/c"},
      {"owned by {user}, not {user}{path}", "owned by bob (uid 1001), not bob (uid 1001)/opt/c"},
      {"", ""},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(message(each.pattern, {{"path", "/opt/c"}, {"user", "bob (uid 1001)"}}), each.text)
        << each.pattern;
  }
}

TEST(Message, PutsValuesInAsTheyAre) {
  EXPECT_EQ(message("{a} and {b}", {{"a", "{b}"}, {"b", "}{"}}), "{b} and }{");
}

TEST(Message, KeepsWhatNoFieldNames) {
  EXPECT_EQ(message("{path} {other} {} {", {{"path", "p"}}), "p {other} {} {");
  EXPECT_EQ(message("a } b", {}), "a } b");
}

// A value that costs a look-up is asked for only where the pattern names its field.
TEST(Message, AsksForAValueOnlyWhereItsFieldIsNamed) {
  std::vector<std::string> asked;
  const FieldValue value_of = [&asked](std::string_view name) -> std::optional<std::string> {
    asked.emplace_back(name);
    return name == "user" ? std::optional<std::string>("bob") : std::nullopt;
  };
  EXPECT_EQ(message("{path} is owned by {user}", value_of), "{path} is owned by bob");
  EXPECT_EQ(asked, (std::vector<std::string>{"path", "user"}));
  asked.clear();
  EXPECT_EQ(message("nothing to fill", value_of), "nothing to fill");
  EXPECT_TRUE(asked.empty());
}

}  // namespace
