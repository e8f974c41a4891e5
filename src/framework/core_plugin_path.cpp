// Path texts and the user's base folders for pages.
#include <unistd.h>

#include "framework/args.hpp"
#include "framework/core_plugins.hpp"
#include "framework/path_ops.hpp"

namespace orlim::fw {


// The roots are worked out once, when the plugin is made, and copies of the returned handler share
// them, so commands do not compute them again.
PluginFn path_plugin(const std::string& identifier) {
  auto roots = std::make_shared<PathRoots>(path_roots_from_environment(identifier));
  return [roots](Invocation& inv, const std::string& cmd) {
    auto& r = inv.responder;
    if (cmd == "resolve_directory") {
      auto dir = read_u16_arg(inv, "directory");
      if (!dir) return r.reject(dir.error());
      auto sub = read_optional_text_arg(inv, "path");
      if (!sub) return r.reject(sub.error());
      auto base = resolve_directory(*roots, *dir);
      if (!base) return r.reject(base.error());
      // A missing "path" and an empty one are treated alike: the answer is the base folder itself,
      // not passed through path_join.
      return r.resolve(sub->has_value() && !(*sub)->empty() ? path_join({*base, **sub}) : *base);
    }
    if (cmd == "resolve" || cmd == "join") {
      auto parts = read_text_list_arg(inv, "paths");
      if (!parts) return r.reject(parts.error());
      if (cmd == "join") return r.resolve(path_join(*parts));
      char cwd[4096];
      // getcwd gives null when the folder is gone or its path does not fit the buffer; "/" then
      // stands in as the base for path_resolve.
      std::string here = getcwd(cwd, sizeof cwd) ? cwd : "/";
      return r.resolve(path_resolve(*parts, here));
    }
    if (cmd == "normalize" || cmd == "dirname" || cmd == "extname" || cmd == "basename" || cmd == "is_absolute") {
      auto path = read_text_arg(inv, "path");
      if (!path) return r.reject(path.error());
      if (cmd == "normalize") return r.resolve(path_normalize(*path));
      if (cmd == "dirname") return r.resolve(path_dirname(*path));
      if (cmd == "extname") return r.resolve(path_extname(*path));
      if (cmd == "is_absolute") return r.resolve(path_is_absolute(*path));
      // Only "basename" gets this far. An absent "ext" is passed on as an empty string.
      auto ext = read_optional_text_arg(inv, "ext");
      if (!ext) return r.reject(ext.error());
      return r.resolve(path_basename(*path, ext->value_or("")));
    }
    reject_unknown_command(inv);
  };
}

}  // namespace orlim::fw
