#include "main/failed_start_page.hpp"

#include <gtest/gtest.h>

namespace orlim {
namespace {

const char* kStart = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";

TEST(FailedStartPage, NamesTheHostAndTheReason) {
  const struct {
    const char* name;
    std::string failing_uri;
    fw::LoadFailure reason;
    const char* host_box;
    const char* reason_key;
  } rows[] = {
      {"no network", kStart, fw::LoadFailure::NoNetwork, ">app.orlim.example</div>", "\"no-network\""},
      {"name not found", "https://app.orlim.example/api/sso/session?t=x", fw::LoadFailure::NameNotFound,
       ">app.orlim.example</div>", "\"name-not-found\""},
      {"certificate", kStart, fw::LoadFailure::CertificateRefused, ">app.orlim.example</div>", "\"certificate\""},
      {"timed out", kStart, fw::LoadFailure::TimedOut, ">app.orlim.example</div>", "\"timed-out\""},
      {"no failing address: the start address's host", "", fw::LoadFailure::NoNetwork, ">app.orlim.example</div>",
       "\"no-network\""},
  };
  for (const auto& row : rows) {
    const std::string page = failed_start_page({row.failing_uri, row.reason, kStart, "en", nullptr});
    EXPECT_NE(page.find(row.host_box), std::string::npos) << row.name;
    EXPECT_NE(page.find("var reason = " + std::string(row.reason_key) + ";"), std::string::npos) << row.name;
    EXPECT_NE(page.find("var start = \"" + std::string(kStart) + "\";"), std::string::npos) << row.name;
    EXPECT_NE(page.find("String(\"en\" ||"), std::string::npos) << row.name;
    EXPECT_EQ(page.find("@HOST@"), std::string::npos) << row.name;
  }
}

TEST(FailedStartPage, ValuesCannotBreakThePage) {
  // A start address given on the command line reaches the script; it must stay one string.
  const std::string start = "https://app.orlim.example/a\"</script><script>x()//@HOST@";
  const std::string page = failed_start_page({"", fw::LoadFailure::NoNetwork, start, "fa\"", nullptr});
  EXPECT_EQ(page.find("</script><script>x()"), std::string::npos);
  EXPECT_NE(page.find("\\u003c/script>"), std::string::npos);
  EXPECT_NE(page.find("String(\"fa\\\"\" ||"), std::string::npos);
  EXPECT_NE(page.find("x()//@HOST@"), std::string::npos) << "a value is never read as a placeholder";
}

TEST(FailedStartPage, CarriesTheFontInline) {
  const std::vector<std::uint8_t> font = {'w', 'O', 'F', '2', 0, 1};
  const std::string page = failed_start_page({kStart, fw::LoadFailure::NoNetwork, kStart, "", &font});
  EXPECT_NE(page.find("url(\"data:font/woff2;base64,d09GMgAB\")"), std::string::npos);
}

}  // namespace
}  // namespace orlim
