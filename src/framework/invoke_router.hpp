// Where one page call goes: the access check, then a core plugin or the invoke handler.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/invocation.hpp"

namespace orlim::fw {

// A core plugin: answers every call it gets (`cmd` is the part after "|").
using PluginFn = std::function<void(Invocation& inv, const std::string& cmd)>;

class PluginRegistry {
 public:
  void add(std::string name, PluginFn fn);
  const PluginFn* find(const std::string& name) const;
  std::vector<std::string> names() const { return order_; }

 private:
  std::map<std::string, PluginFn> plugins_;
  std::vector<std::string> order_;
};

// The layer's own channel plugin; its fetch command is not subject to the access check.
inline constexpr const char* kChannelPlugin = "__orlim_channel__";

struct Caller {
  std::string label;
  std::string url;  // committed document address
};

bool is_local_page(const std::string& url);

// Answers `inv` exactly once, here or later, unless the invoke handler takes it over.
void route_invocation(Invocation inv, const Caller& caller, const AppConfig& config, const PluginRegistry& plugins,
                      const InvokeHandler& handler);

}  // namespace orlim::fw
