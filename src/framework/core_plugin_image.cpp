// Images for pages, held in the resource table until the page closes them.
#include "framework/args.hpp"
#include "framework/core_plugins.hpp"
#include "framework/gtk_app.hpp"
#include "framework/image_ops.hpp"
#include "framework/runtime.hpp"

namespace orlim::fw {
namespace {

// A byte list argument: a JSON array of 0..255, or the call's raw-bytes payload.
Result<std::vector<uint8_t>> read_bytes(const Invocation& inv, const char* key) {
  // With a raw payload the whole body is the list, and key plays no part.
  if (inv.payload.is_bytes) return inv.payload.bytes;
  auto wrap = [&](const std::string& reason) {
    return Error{invalid_args_text(inv.command, key, reason)};
  };
  const json* v = nullptr;
  if (inv.payload.value.is_object()) {
    auto it = inv.payload.value.find(key);
    if (it != inv.payload.value.end()) v = &*it;
  }
  if (!v) return wrap("command " + inv.command + " missing required key " + key);
  if (!v->is_array()) return wrap("invalid type, expected a sequence of bytes");
  std::vector<uint8_t> out;
  out.reserve(v->size());
  for (const auto& b : *v) {
    // The range is tested on the 64-bit value before narrowing, since 256 would otherwise become
    // 0. Negative numbers and fractions are not unsigned and are refused too, so one bad element
    // rejects the whole list.
    if (!b.is_number_unsigned() || b.get<uint64_t>() > 255) return wrap("invalid value, expected a byte");
    out.push_back(static_cast<uint8_t>(b.get<uint64_t>()));
  }
  return out;
}

}  // namespace

// Commands that make an image answer with a resource id, and "rgba" and "size" take that id back
// as "rid". Only decoding leaves the calling thread; "new" answers at once.
PluginFn image_plugin(GtkApp& app) {
  return [&app](Invocation& inv, const std::string& cmd) {
    auto& r = inv.responder;
    // Ends a command that already has its image: an error rejects, otherwise the table shares
    // ownership of the image and the page gets its id.
    auto keep = [&](Result<Image> img) {
      if (!img) return r.reject(img.error());
      r.resolve(app.resources().add(std::make_shared<Image>(std::move(img).value())));
    };
    if (cmd == "new") {
      auto rgba = read_bytes(inv, "rgba");
      if (!rgba) return r.reject(rgba.error());
      auto width = read_u32_arg(inv, "width");
      if (!width) return r.reject(width.error());
      auto height = read_u32_arg(inv, "height");
      if (!height) return r.reject(height.error());
      return keep(image_from_rgba(std::move(rgba).value(), *width, *height));
    }
    // Decoding can take seconds: it runs on the blocking pool and answers from there.
    auto decode_later = [&app, &r](std::function<Result<Image>()> decode) {
      // The answer outlives this call, so the responder is moved out of the invocation; r must not
      // be used after this. Sharing it lets both the job and the failure branch below hold it.
      auto responder = std::make_shared<Responder>(std::move(r));
      auto started = Runtime::get().spawn_blocking([&app, responder, decode = std::move(decode)] {
        auto img = decode();
        if (!img) return responder->reject(img.error());
        responder->resolve(app.resources().add(std::make_shared<Image>(std::move(img).value())));
      });
      // If the job was not accepted, nothing else will answer the page, so the rejection is sent
      // from here.
      if (!started) responder->reject(started.error());
    };
    if (cmd == "from_bytes") {
      auto bytes = read_bytes(inv, "bytes");
      if (!bytes) return r.reject(bytes.error());
      // The closure owns the bytes, because it may run after the invocation is gone. The path
      // below is copied in for the same reason.
      return decode_later([bytes = std::move(bytes).value()] { return decode_image(bytes); });
    }
    if (cmd == "from_path") {
      auto path = read_text_arg(inv, "path");
      if (!path) return r.reject(path.error());
      return decode_later([path = *path] { return load_image(path); });
    }
    if (cmd == "rgba" || cmd == "size") {
      auto rid = read_u32_arg(inv, "rid");
      if (!rid) return r.reject(rid.error());
      // Both commands share this lookup, so an id that yields no image gets the same rejection
      // whether size or pixels were asked for.
      auto img = app.resources().get<Image>(*rid);
      if (!img) return r.reject("resource id " + std::to_string(*rid) + " is invalid");
      if (cmd == "size") return r.resolve({{"width", img->width}, {"height", img->height}});
      return r.resolve(img->rgba);
    }
    reject_unknown_command(inv);
  };
}

}  // namespace orlim::fw
