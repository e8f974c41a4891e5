#include "base/bounded_json.hpp"

namespace orlim {
namespace {

using nlohmann::json;

// nlohmann's own tree builder, with a depth check where a container opens.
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
    if (options_.on_key) options_.on_key(open_.size(), name);
    // A repeated name keeps its place and takes the later value, as nlohmann does.
    auto& members = open_.back().node->get_ref<json::object_t&>();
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
    json* node;
    const std::string* name;  // under which it sits in its parent; null in an array or at the top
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

  template <class V>
  bool place(V&& v) {
    const std::string* name;
    *slot(&name) = json(std::forward<V>(v));
    return true;
  }

  bool open(json empty) {
    if (open_.size() >= options_.max_depth) {
      out_.fault = JsonFault::TooDeep;
      for (const Level& level : open_) {
        if (level.node != &out_.value) out_.deep_path.push_back(level.name ? *level.name : std::string());
      }
      out_.deep_path.push_back(!open_.empty() && open_.back().node->is_object() ? *member_name_ : std::string());
      return false;
    }
    const std::string* name;
    json* node = slot(&name);
    *node = std::move(empty);
    open_.push_back({node, name});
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

}  // namespace orlim
