// The web-platform-tests URL data (the shared test data's wpt-url folder, read where it
// is), each file run the way its own runner in that project runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "base/url.hpp"
#include "base/url_wpt_known_failures.hpp"

namespace orlim {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ORLIM_SHARED_DIR is a macro set by the build; run_file also uses the parent of this path to see
// whether the data folder exists.
fs::path data_file(const std::string& name) {
  return fs::path(ORLIM_SHARED_DIR) / "testdata/wpt-url" / name;
}

// The data is written for script strings, where a lone surrogate reaches the parser as
// U+FFFD; the JSON reader refuses lone surrogates, so map them first.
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
      // A high surrogate directly followed by a low one is a valid pair and is copied unchanged. A
      // low surrogate that comes first fails the first test and counts as lone.
      if (v <= 0xDBFF && hex4(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text, i, 12);
        // The pair is 12 characters long; the loop's own ++i adds the last one. The lone case
        // below skips 5 of 6 for the same reason.
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
      continue;
    }
    out.append(text, i, 2);  // any other escape, including an escaped backslash
    // Stepping over both characters keeps an escaped backslash followed by the plain letters uD800
    // from being read as a surrogate escape.
    ++i;
  }
  return out;
}

// A missing file is a failure of the test, never a reason to skip it.
std::optional<json> load(const std::string& name) {
  std::ifstream file(data_file(name), std::ios::binary);
  // run_file turns this empty answer into a test failure.
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return json::parse(replace_lone_surrogates(text.str()));
}

// What URLSearchParams(url.search).toString() gives: the query read and written back as
// application/x-www-form-urlencoded.
std::string form_round_trip(const std::string& search) {
  // A non-empty search starts with "?", which is not part of the first name.
  std::string query = search.empty() ? search : search.substr(1);
  auto decode = [](const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        // A percent sign without two hex digits after it stays as it is, so "%4" decodes to
        // itself.
        out.push_back(' ');
      } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
        out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        out.push_back(s[i]);
      }
    }
    return out;
  };
  auto encode = [](const std::string& s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would give an index outside kHex. Byte 0xE9
    // becomes %E9.
    for (unsigned char c : s) {
      if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
        out.push_back(static_cast<char>(c));
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out += {'%', kHex[c >> 4], kHex[c & 15]};
      }
    }
    return out;
  };
  std::string out;
  size_t start = 0;
  // With <=, a start equal to the size still gives one last empty piece, which is dropped; the
  // next start is past the end and stops the loop. For "a=1&&b" the empty middle piece is dropped
  // too, and the result is "a=1&b=".
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    const std::string pair = query.substr(start, amp - start);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      // Only the first "=" splits, so "x=y=z" has the value "y=z", written back as "y%3Dz".
      // Without any "=" the whole piece is the name.
      const std::string name = decode(pair.substr(0, eq));
      const std::string value = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
      if (!out.empty()) out += '&';
      out += encode(name) + "=" + encode(value);
    }
    start = amp + 1;
  }
  return out;
}

// Any name not matched here yields the origin, which is how "origin" itself is read.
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
  if (name == "searchParams") return form_round_trip(url.search());
  return url.origin();
}

// Lists every field that differs rather than stopping at the first. An empty answer means a match,
// and run_file counts it as a pass.
std::string compare(const Url& url, const std::map<std::string, std::string>& want) {
  std::string problems;
  for (const auto& [name, value] : want) {
    const std::string got = field(url, name);
    if (got != value) problems += name + " \"" + got + "\" != \"" + value + "\"; ";
  }
  return problems;
}

// url-constructor and url-origin: new URL(input, base), every field, or a TypeError.
std::string run_constructor_case(const json& c) {
  // Lives outside the block because parse_url gets a pointer to it below. It stays empty when the
  // case has no base or a null one.
  std::optional<Url> base;
  if (c.contains("base") && c.at("base").is_string()) {
    auto parsed = parse_url(c.at("base").get<std::string>());
    // A base that does not parse also satisfies a case that expects failure, since the whole
    // construction fails.
    if (!parsed) return c.value("failure", false) ? "" : "base failed: " + parsed.error();
    base = std::move(*parsed);
  }
  auto url = parse_url(c.at("input").get<std::string>(), base ? &*base : nullptr);
  if (c.value("failure", false)) return url ? "parsed but must fail, got " + url->href() : "";
  if (!url) return "failed: " + url.error();
  std::map<std::string, std::string> want;
  // A field is compared only when the case carries it, so a case without an origin puts no demand
  // on it.
  for (const char* name : {"href", "protocol", "username", "password", "host", "hostname", "port", "pathname",
                           "search", "searchParams", "hash", "origin"}) {
    if (c.contains(name)) want[name] = c.at(name).get<std::string>();
  }
  return compare(*url, want);
}

// toascii: "https://{input}/x" parsed, then the host and hostname setters on "https://x/x".
std::string run_host_case(const std::string& input, const json& output) {
  // Collects the parse result and both setter results, so one run reports all that is wrong with
  // an input.
  std::string problems;
  auto url = parse_url("https://" + input + "/x");
  if (output.is_null()) {
    if (url) problems += "parsed but must fail, got " + url->href() + "; ";
  } else if (!url) {
    problems += "failed: " + url.error() + "; ";
  } else {
    const std::string host = output.get<std::string>();
    problems += compare(*url, {{"host", host}, {"hostname", host}, {"pathname", "/x"},
                               {"href", "https://" + host + "/x"}});
  }
  // A setter must leave the old host "x" in place when the input is not a valid host.
  const std::string kept = output.is_null() ? "x" : output.get<std::string>();
  for (const bool hostname_only : {false, true}) {
    // A fresh URL for each setter, so the second check cannot pass on what the first one left
    // behind.
    Url target = *parse_url("https://x/x");
    if (hostname_only) {
      target.set_hostname(input);
    } else {
      target.set_host(input);
    }
    const std::string got = hostname_only ? target.hostname() : target.host();
    if (got != kept) problems += std::string(hostname_only ? "hostname" : "host") + " setter \"" + got + "\"; ";
  }
  return problems;
}

// IdnaTestV2: the five characters that would end a host are percent-encoded first, so the
// host parser sees them after decoding; only the parse is checked.
std::string run_idna_case(const std::string& input, const json& output) {
  std::string encoded;
  // Going byte by byte is sound for UTF-8 input: the five characters are ASCII, and every byte of
  // a longer sequence is 0x80 or above. "a/b" becomes "a%2Fb" and stays inside the host.
  for (char ch : input) {
    switch (ch) {
      case ':': encoded += "%3A"; break;
      case '/': encoded += "%2F"; break;
      case '?': encoded += "%3F"; break;
      case '#': encoded += "%23"; break;
      case '\\': encoded += "%5C"; break;
      default: encoded.push_back(ch);
    }
  }
  auto url = parse_url("https://" + encoded + "/x");
  if (output.is_null()) return url ? "parsed but must fail, got " + url->href() : "";
  if (!url) return "failed: " + url.error();
  const std::string host = output.get<std::string>();
  return compare(*url, {{"host", host}, {"hostname", host}, {"pathname", "/x"},
                        {"href", "https://" + host + "/x"}});
}

// percent-encoding: only the utf-8 column applies to a parser without an encoding override.
std::string run_percent_case(const std::string& input, const json& output) {
  // One parse covers both places, and the same expected text must come back from the query and the
  // fragment.
  auto url = parse_url("https://doesnotmatter.invalid/?" + input + "#" + input);
  if (!url) return "failed: " + url.error();
  const std::string want = output.at("utf-8").get<std::string>();
  return compare(*url, {{"hash", "#" + want}, {"search", "?" + want}});
}

// Runs every object of the file; known failures must fail, everything else must pass.
template <class Run>
void run_file(const std::string& name, Run run) {
  // Only an absent folder skips; a file missing from an existing folder fails at the ASSERT below.
  // Both leave just this function, so a caller that loops over files goes on to the next one.
  if (!fs::is_directory(data_file(name).parent_path()))
    GTEST_SKIP() << "no shared test data at " << data_file(name).parent_path();
  auto data = load(name);
  ASSERT_TRUE(data.has_value()) << "missing test data " << data_file(name);
  const auto known = known_url_failures(name);
  int passed = 0, failed = 0;
  for (const auto& c : *data) {
    if (!c.is_object()) continue;  // comment lines
    const std::string input = c.at("input").get<std::string>();
    // The runner has three answers: nothing for a skipped case, an empty string for a pass, and
    // otherwise the text of the problem.
    std::optional<std::string> problem = run(c, input);
    if (!problem) continue;  // a case the runner itself skips
    const auto listed = known.find(input);
    if (problem->empty()) {
      ++passed;
      EXPECT_EQ(listed, known.end()) << name << ": listed as a known failure but passes: " << input;
      continue;
    }
    // Known failures are counted here as well, so the printed number can be above zero in a test
    // that passes.
    ++failed;
    // Not fatal, so the remaining cases still run and one pass shows every unexpected failure.
    if (listed == known.end()) ADD_FAILURE() << name << ": input \"" << input << "\": " << *problem;
  }
  std::printf("%s: url cases: %d passed, %d failed\n", name.c_str(), passed, failed);
}

TEST(UrlWpt, UrlTestData) {
  run_file("urltestdata.json", [](const json& c, const std::string&) { return std::optional(run_constructor_case(c)); });
}

TEST(UrlWpt, ToAscii) {
  run_file("toascii.json", [](const json& c, const std::string& input) {
    return std::optional(run_host_case(input, c.at("output")));
  });
}

TEST(UrlWpt, IdnaTestV2) {
  for (const char* name : {"IdnaTestV2.json", "IdnaTestV2-removed.json"}) {
    run_file(name, [](const json& c, const std::string& input) -> std::optional<std::string> {
      if (input.empty()) return std::nullopt;  // cannot reach the parser as a host
      return run_idna_case(input, c.at("output"));
    });
  }
}

TEST(UrlWpt, PercentEncoding) {
  run_file("percent-encoding.json", [](const json& c, const std::string& input) {
    return std::optional(run_percent_case(input, c.at("output")));
  });
}

}  // namespace
}  // namespace orlim
