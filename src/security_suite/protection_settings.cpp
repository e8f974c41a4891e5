/*
 * Answers the protection commands from the contents held in SecurityState. Each command is a small
 * function passed to under_lock, which runs it with the lock held and wraps the JSON it returns as
 * a successful reply. Two groups exist: those that read or change rt_on, rt_dirs, shield and the
 * quarantine count, and those that leave the contents alone.
 */
#include "security_suite/protection_settings.hpp"

#include <algorithm>

namespace orlim::security {

using nlohmann::json;

namespace {

// Commands that keep nothing still take the lock, so they wait their turn like the rest.
template <class F>
Result<json> under_lock(SecurityState& state, F&& f) {
  // The parentheses matter: braces around a value that is already json can make a one-element
  // array of it.
  return state.locked([&](SecurityContents& c) { return json(f(c)); });
}

}  // namespace

Result<json> status(SecurityState& state) {
  return under_lock(state, [](SecurityContents& c) {
    // All four values are read under one lock, so they belong to the same moment.
    return json{{"quarantine_count", c.quarantine.size()},
                {"rt_dirs", c.rt_dirs},
                {"rt_on", c.rt_on},
                {"shield", c.shield}};
  });
}

Result<json> rt_protect(SecurityState& state, bool on) {
  return under_lock(state, [on](SecurityContents& c) {
    // Only the flag changes; the folders in the reply are the ones already held.
    c.rt_on = on;
    return json{{"dirs", c.rt_dirs}, {"on", on}};
  });
}

Result<json> shield_folders(SecurityState& state) {
  return under_lock(state, [](SecurityContents& c) { return json{{"folders", c.shield}}; });
}

Result<json> shield_add(SecurityState& state, const std::string& folder) {
  return under_lock(state, [&](SecurityContents& c) {
    // A folder already present keeps its place and the reply is the unchanged list, so adding
    // twice is no error.
    if (std::find(c.shield.begin(), c.shield.end(), folder) == c.shield.end()) c.shield.push_back(folder);
    return json{{"folders", c.shield}};
  });
}

Result<json> shield_remove(SecurityState& state, const std::string& folder) {
  return under_lock(state, [&](SecurityContents& c) {
    // Takes out every equal entry, since contents given at the start may hold duplicates that
    // shield_add would not have made. An absent folder changes nothing.
    std::erase(c.shield, folder);
    return json{{"folders", c.shield}};
  });
}

Result<json> exclusions(SecurityState& state) {
  return under_lock(state, [](SecurityContents&) { return json{{"paths", json::array()}}; });
}

Result<json> exclusion_add(SecurityState& state, const std::string& path) {
  return under_lock(state, [&](SecurityContents&) { return json{{"added", path}}; });
}

Result<json> exclusion_remove(SecurityState& state, const std::string& path) {
  return under_lock(state, [&](SecurityContents&) { return json{{"removed", path}}; });
}

Result<json> schedule(SecurityState& state) {
  return under_lock(state, [](SecurityContents&) { return json{{"items", json::array()}}; });
}

Result<json> schedule_add(SecurityState& state, const std::string& mode, const std::string& time) {
  return under_lock(state, [&](SecurityContents&) {
    return json{{"added", json{{"mode", mode}, {"time", time}}}};
  });
}

Result<json> schedule_remove(SecurityState& state, const std::string& id) {
  return under_lock(state, [&](SecurityContents&) { return json{{"removed", id}}; });
}

Result<json> history(SecurityState& state) {
  return under_lock(state, [](SecurityContents&) { return json{{"events", json::array()}}; });
}

}  // namespace orlim::security
