// Whether a locale's language tag names Persian; the window title uses it.
#pragma once

#include <string_view>

namespace orlim::signin {

// Trims, cuts before the first "-", ".", "@" or "_", lower-cases ASCII letters and
// accepts "fa", "fas", "per", "pes" and "prs".
bool is_persian_language_tag(std::string_view tag);

}  // namespace orlim::signin
