/*
 * Checks address normalising, percent-encoding and the finished handoff address, and besides these
 * the recognition of Persian language tags, mostly through tables of input and expected result.
 */
#include "shared-signin/src/handoff_url.hpp"

#include <gtest/gtest.h>

#include "build_config.hpp"
#include "shared-signin/src/language_tag.hpp"

namespace orlim::signin {
namespace {

TEST(HandoffUrl, NormalizeNextPath) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"https://host/app/x?y=1#z", "/app/x?y=1#z"},
      {"https://host", "/"},
      {"https://host?x=1", "/?x=1"},
      {"https://host#top", "/#top"},
      {"https://host//elsewhere/p", "/elsewhere/p"},
      {"https://host///", "/"},
      {"", "/"},
      {"   ", "/"},
      {"/a/b", "/a/b"},
      {"a/b", "/b"},
      {"x?next=https://host/p", "/p"},
      {"  https://host/app/x  ", "/app/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_next_path(c.in), c.want) << "'" << c.in << "'";
}

// Encoding works on bytes, so one two-byte UTF-8 letter gives two escapes. The case with a zero
// byte passes its length, since a plain literal would end there.
TEST(HandoffUrl, PercentEncode) {
  const struct {
    std::string in;
    const char* want;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {" ", "%20"},
      {"/", "%2F"},
      {"\xC3\xA9", "%C3%A9"},
      {"?=&+%", "%3F%3D%26%2B%25"},
      {std::string("\x00\xff", 2), "%00%FF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_query_value(c.in), c.want) << c.in;
}

TEST(HandoffUrl, SessionHandoff) {
  const std::string base = std::string("https://") + build::kPlatformHost;
  EXPECT_EQ(session_handoff_url("Ab12Cd34Ef56Gh78", "/app/x?y=1"),
            base + "/api/sso/session?ticket=Ab12Cd34Ef56Gh78&next=%2Fapp%2Fx%3Fy%3D1");
  EXPECT_EQ(session_handoff_url("a b/c", "/"), base + "/api/sso/session?ticket=a%20b%2Fc&next=%2F");
}

// The language code must be a whole part ended by a separator or the end of the text: "fa@latin"
// matches, "faIR" and "fan" do not.
TEST(LanguageTag, PersianTags) {
  const struct {
    const char* tag;
    bool persian;
  } cases[] = {
      {"fa", true}, {"FA_IR.UTF-8", true}, {"fa-IR", true}, {"fas", true}, {"per@euro", true},
      {"pes.UTF-8", true}, {"  prs  ", true}, {"FA", true}, {"fa.UTF-8", true}, {"fa@latin", true},
      {"fan", false}, {"f", false}, {"faIR", false}, {"en_US", false}, {"-fa", false}, {"", false},
      {"far", false}, {"persian", false}, {"   ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_persian_language_tag(c.tag), c.persian) << "'" << c.tag << "'";
}

}  // namespace
}  // namespace orlim::signin
