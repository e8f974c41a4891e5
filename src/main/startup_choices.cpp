#include "main/startup_choices.hpp"

#include <optional>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "commands/gates.hpp"
#include "shared-signin/src/language_tag.hpp"

namespace orlim {

namespace {

constexpr const char* kPersianTitle = "سنجش از دور";
constexpr const char* kEnglishTitle = "Remote Sensing";

// A variable that is unset or not UTF-8 counts as unset.
std::optional<std::string> text_var(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

}  // namespace

std::vector<std::string> webkit_switches_to_set(const EnvLookup& env) {
  std::vector<std::string> out;
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"})
    if (!env(name)) out.emplace_back(name);
  return out;
}

std::string choose_start_url(const std::vector<std::string>& args, std::string_view panel) {
  if (args.size() < 2) return std::string(panel);
  const std::string& candidate = args[1];
  // Arguments are text: one that is not UTF-8 is no address.
  if (!is_valid_utf8(candidate)) return std::string(panel);
  if (check_panel_address(panel, candidate).verdict != PanelAddress::Accepted) return std::string(panel);
  return candidate;
}

std::string window_title_for_locale(const EnvLookup& env) {
  std::optional<std::string> locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = text_var(env, name);
    if (!v) continue;
    std::string_view trimmed = trim_ws(*v);
    if (!trimmed.empty()) {
      locale = std::string(trimmed);
      break;
    }
  }
  if (!locale) return kEnglishTitle;
  if (*locale == "C" || *locale == "POSIX" || locale->rfind("C.", 0) == 0) return kEnglishTitle;

  std::string tag = *locale;
  if (auto language = text_var(env, "LANGUAGE")) {
    std::string_view list = trim_ws(*language);
    size_t pos = 0;
    while (true) {
      size_t colon = list.find(':', pos);
      std::string_view entry = trim_ws(list.substr(pos, colon == std::string_view::npos ? colon : colon - pos));
      if (!entry.empty()) {
        tag = std::string(entry);
        break;
      }
      if (colon == std::string_view::npos) break;
      pos = colon + 1;
    }
  }
  return signin::is_persian_language_tag(tag) ? kPersianTitle : kEnglishTitle;
}

}  // namespace orlim
