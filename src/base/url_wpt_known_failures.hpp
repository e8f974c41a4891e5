// Cases of the URL test data whose expected answer rests on Unicode data newer than the
// ICU of Debian 12 (ICU 72, Unicode 15.0): input -> the code point that decides the case
// and the Unicode version that changed it ("new": assigned only then).
#pragma once

#include <map>
#include <string>

namespace orlim {

// Maps an input string, exactly as the test data has it after JSON parsing, to the reason its case
// fails. run_file looks up inputs by this key in both directions: a failing case must be listed,
// and a listed case that starts to pass fails the test, so entries have to be removed once the
// Unicode data catches up. The reason text is for the reader only, since run_file tests just
// whether the key is present. The name must match the one handed to run_file, extension included,
// and the map is built anew on each call.
inline std::map<std::string, std::string> known_url_failures(const std::string& file) {
  if (file == "toascii.json") {
    return {
      {"look\u180Eout.net", "U+180E ignored in Unicode 16.0"},
      {"look\u206Bout.net", "U+206B ignored in Unicode 16.0"},
      {"\u04C0.com", "U+04C0 mapped to lower case in Unicode 16.0"},
      {"\U0002F868.com", "U+2F868 mapped by its decomposition in Unicode 16.0"},
      {"\u2183.com", "U+2183 mapped to lower case in Unicode 16.0"},
      {"\u1E9E.com", "U+1E9E mapped to U+00DF in Unicode 15.1"},
      {"\u1E9E.foo.com", "U+1E9E mapped to U+00DF in Unicode 15.1"},
    };
  }
  if (file == "IdnaTestV2.json") {
    return {
      {"FA\u1E9E.de", "U+1E9E mapped to U+00DF in Unicode 15.1"},
      {"FA\u1E9E.DE", "U+1E9E mapped to U+00DF in Unicode 15.1"},
      {"\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", "U+2F868 mapped by its decomposition in Unicode 16.0"},
      {"=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0", "U+10A0 mapped to lower case in Unicode 16.0"},
      {"\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", "U+10A0 mapped to lower case in Unicode 16.0"},
      {"\U0001E925\U000E016E\uFF0E\u1844\u10AE", "U+10AE mapped to lower case in Unicode 16.0"},
      {"\U0001E925\U000E016E.\u1844\u10AE", "U+10AE mapped to lower case in Unicode 16.0"},
      {"\U0001E903\U000E016E.\u1844\u10AE", "U+10AE mapped to lower case in Unicode 16.0"},
      {"\U0001E903.\u1844\u10AE", "U+10AE mapped to lower case in Unicode 16.0"},
      {"\U0001E903\U000E016E\uFF0E\u1844\u10AE", "U+10AE mapped to lower case in Unicode 16.0"},
      {"\U0001E925.\u1844\u10AE", "U+10AE mapped to lower case in Unicode 16.0"},
      {"\u00DF\uFF61\U000102F3\u10AC\u0FB8", "U+10AC mapped to lower case in Unicode 16.0"},
      {"\u00DF\u3002\U000102F3\u10AC\u0FB8", "U+10AC mapped to lower case in Unicode 16.0"},
      {"SS\u3002\U000102F3\u10AC\u0FB8", "U+10AC mapped to lower case in Unicode 16.0"},
      {"Ss\u3002\U000102F3\u10AC\u0FB8", "U+10AC mapped to lower case in Unicode 16.0"},
      {"SS.\U000102F3\u10AC\u0FB8", "U+10AC mapped to lower case in Unicode 16.0"},
      {"Ss.\U000102F3\u10AC\u0FB8", "U+10AC mapped to lower case in Unicode 16.0"},
      {"SS\uFF61\U000102F3\u10AC\u0FB8", "U+10AC mapped to lower case in Unicode 16.0"},
      {"Ss\uFF61\U000102F3\u10AC\u0FB8", "U+10AC mapped to lower case in Unicode 16.0"},
      {"\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A", "U+10BA mapped to lower case in Unicode 16.0"},
      {"\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", "U+10BA mapped to lower case in Unicode 16.0"},
      {"\u10BA\U000102F8.5\uD7F6\u103A", "U+10BA mapped to lower case in Unicode 16.0"},
      {"\uA846\u3002\u2183\u0FB5\uB1AE-", "U+2183 mapped to lower case in Unicode 16.0"},
      {"\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", "U+2183 mapped to lower case in Unicode 16.0"},
      {"\u2132\u17D2.=\u0338", "U+2132 mapped to lower case in Unicode 16.0"},
      {"\u2132\u17D2.\u2260", "U+2132 mapped to lower case in Unicode 16.0"},
      {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", "U+04C0 mapped to lower case in Unicode 16.0"},
      {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", "U+04C0 mapped to lower case in Unicode 16.0"},
      {"\uA9D0\u04C0\u1BAA\u08F6.\uB235", "U+04C0 mapped to lower case in Unicode 16.0"},
      {"\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", "U+04C0 mapped to lower case in Unicode 16.0"},
      {"\u3002\u3002\u10A3\u226F", "U+10A3 mapped to lower case in Unicode 16.0"},
      {"\u3002\u3002\u10A3>\u0338", "U+10A3 mapped to lower case in Unicode 16.0"},
      {"\u06B9\uFF0E\u1873\u115F", "U+115F ignored in Unicode 16.0"},
      {"\u06B9.\u1873\u115F", "U+115F ignored in Unicode 16.0"},
      {"SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", "U+10C1 mapped to lower case in Unicode 16.0"},
      {"Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", "U+10C1 mapped to lower case in Unicode 16.0"},
      {"\u10BA.\u03A3", "U+10BA mapped to lower case in Unicode 16.0"},
      {"\u10BA.\u03C2", "U+10BA mapped to lower case in Unicode 16.0"},
      {"\u10BA.\u03C3", "U+10BA mapped to lower case in Unicode 16.0"},
      {"\u10A1\u755D.<\u0338", "U+10A1 mapped to lower case in Unicode 16.0"},
      {"\u10A1\u755D.\u226E", "U+10A1 mapped to lower case in Unicode 16.0"},
      {"\U0001F57C\uFF0E\uFFA0", "U+FFA0 ignored in Unicode 16.0"},
      {"\U0001F57C.\u1160", "U+1160 ignored in Unicode 16.0"},
      {"\u03C2\u10C5\u3002\u075A", "U+10C5 mapped to lower case in Unicode 16.0"},
      {"\u03A3\u10C5\u3002\u075A", "U+10C5 mapped to lower case in Unicode 16.0"},
      {"\u03A3\u10C5.\u075A", "U+10C5 mapped to lower case in Unicode 16.0"},
      {"\U00010A57.\u10A9\u10B5", "U+10A9 mapped to lower case in Unicode 16.0"},
      {"\U00010A57.\u10A9\u2D15", "U+10A9 mapped to lower case in Unicode 16.0"},
      {"\U0003293120.\u97F3.\uA8661.", "U+32931 new in Unicode 17.0 (CJK Extension J)"},
      {"\u10B5\u3002\u06F0\u226E\u00DF\u0745", "U+10B5 mapped to lower case in Unicode 16.0"},
      {"\u10B5\u3002\u06F0<\u0338\u00DF\u0745", "U+10B5 mapped to lower case in Unicode 16.0"},
      {"\u10B5\u3002\u06F0\u226ESS\u0745", "U+10B5 mapped to lower case in Unicode 16.0"},
      {"\u10B5\u3002\u06F0<\u0338SS\u0745", "U+10B5 mapped to lower case in Unicode 16.0"},
      {"\u10B5\u3002\u06F0\u226ESs\u0745", "U+10B5 mapped to lower case in Unicode 16.0"},
      {"\u10B5\u3002\u06F0<\u0338Ss\u0745", "U+10B5 mapped to lower case in Unicode 16.0"},
      {"\u10B5.\u06F0<\u0338SS\u0745", "U+10B5 mapped to lower case in Unicode 16.0"},
      {"\u10B5.\u06F0\u226ESS\u0745", "U+10B5 mapped to lower case in Unicode 16.0"},
      {"\u10B5.\u06F0\u226ESs\u0745", "U+10B5 mapped to lower case in Unicode 16.0"},
      {"\u10B5.\u06F0<\u0338Ss\u0745", "U+10B5 mapped to lower case in Unicode 16.0"},
      {"\U00032B9A9\uA369\u17D3.ss", "U+32B9A new in Unicode 17.0 (CJK Extension J)"},
      {"\U00032B9A9\uA369\u17D3.SS", "U+32B9A new in Unicode 17.0 (CJK Extension J)"},
      {"\u10B6\u0366.", "U+10B6 mapped to lower case in Unicode 16.0"},
      {"\u08BB.\u10A3\U0001E012", "U+10A3 mapped to lower case in Unicode 16.0"},
      {"\u650C\uABED.\u1896-\u10B8", "U+10B8 mapped to lower case in Unicode 16.0"},
      {"\U0001F0B4\u10AB.\u226E", "U+10AB mapped to lower case in Unicode 16.0"},
      {"\U0001F0B4\u10AB.<\u0338", "U+10AB mapped to lower case in Unicode 16.0"},
      {"\U0001D175\u30029\U0001E008\u4B3A1.", "U+1D175 ignored in Unicode 16.0"},
      {"\u17B4.\uCB87-", "U+17B4 ignored in Unicode 16.0"},
      {"\u17B4.\u110D\u1170\u11AE-", "U+17B4 ignored in Unicode 16.0"},
      {"\u10C1\u10B16\u0318\u3002\u00DF\u1B03", "U+10C1 mapped to lower case in Unicode 16.0"},
      {"\u10C1\u10B16\u0318\u3002SS\u1B03", "U+10C1 mapped to lower case in Unicode 16.0"},
      {"\u10C1\u2D116\u0318\u3002Ss\u1B03", "U+10C1 mapped to lower case in Unicode 16.0"},
      {"\u10C1\u10B16\u0318.SS\u1B03", "U+10C1 mapped to lower case in Unicode 16.0"},
      {"\u10C1\u2D116\u0318.Ss\u1B03", "U+10C1 mapped to lower case in Unicode 16.0"},
    };
  }
  // Any other name has no exceptions, so every case that run_file runs from it must pass. That
  // holds for urltestdata.json, percent-encoding.json and IdnaTestV2-removed.json. The last does
  // not share the list above, although the same test runs both IDNA files. An empty map also means
  // a mistyped name here gives no error of its own: the listed cases simply turn up as failures.
  return {};
}

}  // namespace orlim
