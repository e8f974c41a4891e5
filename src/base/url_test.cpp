#include "base/url.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace orlim {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path url_data_path() {
  const fs::path candidates[] = {fs::path(ORLIM_SHARED_DIR) / "testdata/url/urltestdata.json",
                                 "/work/shared/testdata/url/urltestdata.json"};
  for (const auto& p : candidates) {
    if (fs::exists(p)) return p;
  }
  return {};
}

// The data is written for script strings, where a lone surrogate reaches the parser as U+FFFD;
// the JSON reader refuses lone surrogates, so map them first.
std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](size_t i, unsigned& v) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    return std::sscanf(text.substr(i + 2, 4).c_str(), "%4x", &v) == 1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    unsigned v = 0, low = 0;
    if (hex4(i, v) && v >= 0xD800 && v <= 0xDFFF) {
      if (v <= 0xDBFF && hex4(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
      continue;
    }
    out.append(text, i, 2);  // any other escape, including an escaped backslash
    ++i;
  }
  return out;
}

std::string scheme_of(const std::string& input) {
  size_t i = 0;
  while (i < input.size() && static_cast<unsigned char>(input[i]) <= 0x20) ++i;
  std::string scheme;
  for (; i < input.size(); ++i) {
    char c = input[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
      scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else {
      return c == ':' ? scheme : std::string();
    }
  }
  return {};
}

// Cases of non-special schemes we accept to get wrong, with the reason. Keep it empty if possible.
const std::map<std::string, std::string> kKnownFailures = {};

std::string field(const Url& url, const std::string& name) {
  if (name == "href") return url.href();
  if (name == "protocol") return url.protocol();
  if (name == "username") return url.username();
  if (name == "password") return url.password();
  if (name == "host") return url.host();
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port();
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.search();
  if (name == "hash") return url.hash();
  return url.origin();
}

// Answers "" when the case passes, else what went wrong.
std::string run_case(const json& c) {
  const std::string input = c.at("input").get<std::string>();
  std::optional<Url> base;
  if (c.contains("base") && !c.at("base").is_null()) {
    auto parsed_base = parse_url(c.at("base").get<std::string>());
    if (!parsed_base) return "base failed: " + parsed_base.error();
    base = *parsed_base;
  }
  auto url = parse_url(input, base ? &*base : nullptr);
  if (c.value("failure", false)) return url ? "parsed but must fail, got " + url->href() : "";
  if (!url) return "failed: " + url.error();
  std::string problems;
  for (const char* name : {"href", "protocol", "username", "password", "host", "hostname", "port",
                           "pathname", "search", "hash", "origin"}) {
    if (!c.contains(name)) continue;
    std::string want = c.at(name).get<std::string>();
    std::string got = field(*url, name);
    if (got != want) problems += std::string(name) + " \"" + got + "\" != \"" + want + "\"; ";
  }
  return problems;
}

TEST(UrlTestData, AllCasesOfTheSharedTable) {
  fs::path path = url_data_path();
  if (path.empty()) GTEST_SKIP() << "urltestdata.json not found under ORLIM_SHARED_DIR or /work/shared";
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  json cases = json::parse(replace_lone_surrogates(text.str()));

  int passed = 0, failed = 0;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;  // comment lines
    const std::string input = c.at("input").get<std::string>();
    std::string base = c.contains("base") && c.at("base").is_string() ? c.at("base").get<std::string>() : "";
    const bool special = is_special_scheme(scheme_of(input)) || is_special_scheme(scheme_of(base));
    std::string problem = run_case(c);
    auto known = kKnownFailures.find(input);
    if (problem.empty()) {
      ++passed;
      EXPECT_EQ(known, kKnownFailures.end()) << "listed as a known failure but passes: " << input;
      continue;
    }
    ++failed;
    if (special || known == kKnownFailures.end()) {
      ADD_FAILURE() << "input \"" << input << "\" base \"" << base << "\": " << problem;
    }
  }
  std::printf("url cases: %d passed, %d failed\n", passed, failed);
}

struct OwnCase {
  const char* name;
  const char* input;
  bool ok;
  const char* href;
  const char* host;
  const char* port;
  const char* username;
};

TEST(UrlParse, CasesTheShellRelies) {
  const OwnCase cases[] = {
      {"host is lower-cased", "https://APP.Orlim.example/x", true, "https://app.orlim.example/x",
       "app.orlim.example", "", ""},
      {"surrounding spaces ignored", "  https://app.orlim.example/ ", true, "https://app.orlim.example/",
       "app.orlim.example", "", ""},
      {"scheme is lower-cased", "HTTPS://h/", true, "https://h/", "h", "", ""},
      {"relative path without base fails", "/x", false, "", "", "", ""},
      {"default port dropped", "https://app.orlim.example:443/", true, "https://app.orlim.example/",
       "app.orlim.example", "", ""},
      {"other port kept", "https://app.orlim.example:8443/", true, "https://app.orlim.example:8443/",
       "app.orlim.example:8443", "8443", ""},
      {"username read", "https://user@h/", true, "https://user@h/", "h", "", "user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto url = parse_url(c.input);
    ASSERT_EQ(url.ok(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->username(), c.username);
  }
}

TEST(UrlParse, ErrorTextLeavesTheInputOut) {
  auto url = parse_url("https://secret-token@/");
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().rfind("invalid URL: ", 0), 0u) << url.error();
  EXPECT_EQ(url.error().find("secret-token"), std::string::npos) << url.error();
}

TEST(UrlParse, AccessorsForTheShell) {
  auto url = parse_url("HTTPS://app.orlim.example:8443/a");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_TRUE(url->has_host());
  EXPECT_EQ(url->port_number(), std::optional<uint16_t>(8443));

  auto plain = parse_url("https://app.orlim.example/");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->port_number(), std::nullopt);
  EXPECT_EQ(plain->port_or_default(), std::optional<uint16_t>(443));

  auto opaque = parse_url("mailto:someone@example.org");
  ASSERT_TRUE(opaque.ok());
  EXPECT_FALSE(opaque->has_host());
  EXPECT_FALSE(opaque->is_special());
  EXPECT_EQ(opaque->origin(), "null");
}

}  // namespace
}  // namespace orlim
