/*
 * Only the leading subtag counts: "fa_IR.UTF-8" is cut to "fa" and matches, while "fab" stays
 * whole and fails.
 */
#include "shared-signin/src/language_tag.hpp"

#include "base/text.hpp"

namespace orlim::signin {

bool is_persian_language_tag(std::string_view tag) {
  tag = trim_ws(tag);
  const size_t cut = tag.find_first_of("-.@_");
  const std::string lang = ascii_lower(tag.substr(0, cut));
  return lang == "fa" || lang == "fas" || lang == "per" || lang == "pes" || lang == "prs";
}

}  // namespace orlim::signin
