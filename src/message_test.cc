#include "message.h"

#include <gtest/gtest.h>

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

}  // namespace
