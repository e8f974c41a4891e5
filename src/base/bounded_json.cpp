#include "base/bounded_json.hpp"

namespace orlim {
namespace {

using nlohmann::json;

// nlohmann's own tree builder, with a depth check where a container opens and a count of
// the values read, taken before each is built.
class BoundedBuilder final : public nlohmann::json_sax<json> {
 public:
  BoundedBuilder(BoundedJson& out, const JsonReadOptions& options) : out_(out), options_(options) {}

  bool null() override { return place(nullptr); }
  bool boolean(bool v) override { return place(v); }
  bool number_integer(number_integer_t v) override { return place(v); }
  bool number_unsigned(number_unsigned_t v) override { return place(v); }
  bool number_float(number_float_t v, const string_t&) override { return place(v); }
  bool string(string_t& v) override { return place(std::move(v)); }
  bool binary(binary_t&) override { return false; }  // never in JSON text

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (!count()) return stop(JsonFault::TooMany, &name);
    if (options_.on_key) options_.on_key(open_.size(), name);
    Level& level = open_.back();
    if (!level.node) {
      unbuilt_member_ = name;
      return true;
    }
    // A repeated name keeps its place and takes the later value, as nlohmann does.
    auto& members = level.node->get_ref<json::object_t&>();
    auto at = members.try_emplace(std::move(name)).first;
    member_ = &at->second;
    member_name_ = &at->first;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const json::exception&) override {
    out_.fault = JsonFault::NotJson;
    return false;
  }

 private:
  struct Level {
    json* node;  // where its values go; null when they are read, not built
    bool object;
    // Under which it sits in its parent: in the tree, or held here when it is not built
    // (an empty name in an array or at the top).
    const std::string* name;
    std::string unbuilt_name;
    const std::string& name_in_parent() const { return name ? *name : unbuilt_name; }
  };

  // Where the next value goes: the top, the end of the open array, or the member just named.
  json* slot(const std::string** name) {
    *name = nullptr;
    if (open_.empty()) return &out_.value;
    json& parent = *open_.back().node;
    if (parent.is_array()) {
      // The array's earlier elements may move; only the open levels are held, and an
      // open level is always the last element of its parent.
      parent.get_ref<json::array_t&>().emplace_back();
      return &parent.back();
    }
    *name = member_name_;
    return member_;
  }

  // The member being read of the innermost open level, when that is an object.
  const std::string* current_member() const {
    if (open_.empty() || !open_.back().object) return nullptr;
    return open_.back().node ? member_name_ : &unbuilt_member_;
  }

  // Whether the next value is read only.
  bool unbuilt() const { return !open_.empty() && !open_.back().node; }

  // Whether one more value stays within the bound.
  bool count() { return ++values_ <= options_.max_values; }

  // Ends the reading past a bound. `member` names what passed it when that is a member;
  // otherwise it is the next value of the innermost open level.
  bool stop(JsonFault fault, const std::string* member = nullptr) {
    out_.fault = fault;
    for (size_t i = 1; i < open_.size(); ++i) out_.fault_path.push_back(open_[i].name_in_parent());
    if (!member) member = current_member();
    out_.fault_path.push_back(member ? *member : std::string());
    return false;
  }

  template <class V>
  bool place(V&& v) {
    if (!count()) return stop(JsonFault::TooMany);
    if (unbuilt()) return true;
    const std::string* name;
    *slot(&name) = json(std::forward<V>(v));
    return true;
  }

  bool open(json empty) {
    if (open_.size() >= options_.max_depth) return stop(JsonFault::TooDeep);
    if (!count()) return stop(JsonFault::TooMany);
    const bool object = empty.is_object();
    if (unbuilt()) {
      const std::string* member = current_member();
      open_.push_back({nullptr, object, nullptr, member ? *member : std::string()});
      return true;
    }
    const std::string* name;
    json* node = slot(&name);
    *node = std::move(empty);
    // Past the build depth it stays empty.
    open_.push_back({open_.size() < options_.max_build_depth ? node : nullptr, object, name, {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  BoundedJson& out_;
  const JsonReadOptions& options_;
  std::vector<Level> open_;
  json* member_ = nullptr;
  const std::string* member_name_ = nullptr;
  std::string unbuilt_member_;
  size_t values_ = 0;
};

}  // namespace

BoundedJson read_bounded_json(std::string_view text, const JsonReadOptions& options) {
  BoundedJson out;
  BoundedBuilder builder(out, options);
  const bool read = json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
  if (!read && out.fault == JsonFault::None) out.fault = JsonFault::NotJson;
  if (out.fault == JsonFault::NotJson) out.value = json(json::value_t::discarded);
  return out;
}

std::string json_depth_text(size_t max_depth) {
  return "JSON nested deeper than " + std::to_string(max_depth) + " levels";
}

std::string json_count_text(size_t max_values) {
  return "JSON with more than " + std::to_string(max_values) + " values";
}

}  // namespace orlim
