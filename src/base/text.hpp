// White space, line and case helpers on UTF-8 text (Unicode White_Space set).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orlim {

// Length of the white-space character that starts at text[pos], or 0.
size_t white_space_len_at(std::string_view text, size_t pos);

std::string_view trim_ws(std::string_view text);
// Items between runs of white space; never an empty item.
std::vector<std::string_view> split_ws(std::string_view text);
// The first `max_items` of them: a reader that needs a few columns of a line from outside
// holds no list of all its items.
std::vector<std::string_view> split_ws(std::string_view text, size_t max_items);
// Split at LF with one CR before it dropped; a final LF gives no empty last line.
std::vector<std::string_view> split_lines(std::string_view text);
// The same lines one at a time, without a list of them all; stops once `each` answers false.
void for_each_line(std::string_view text, const std::function<bool(std::string_view)>& each);
std::string ascii_lower(std::string_view text);
// Full Unicode lower-casing of valid UTF-8, the same in every process locale (a Turkic
// locale must not turn "I" into a dotless "ı"), with the final-sigma context rule.
std::string unicode_lower(std::string_view text);

}  // namespace orlim
