// The file manager's path texts on any input, with the rules that tie them together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/path_text.hpp"

namespace {

// Aborting makes the fuzzer keep the input as a crash, and unlike assert it also works under
// NDEBUG.
void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  using namespace orlim;
  if (const auto parent = path_parent(path)) {
    // The parent has to be a leading piece of the path's own text, byte for byte, and also a
    // prefix by path_starts_with.
    require(path.compare(0, parent->size(), *parent) == 0);
    require(path_starts_with(path, *parent));
  }
  const auto name = path_file_name(path);
  const auto stem = path_file_stem(path);
  const auto ext = path_extension(path);
  require(name.has_value() == stem.has_value());
  // The name test comes before the stem is read; the check above ensures a name comes with a stem.
  // For "a.txt", "a" and "txt" must join back to the name.
  if (ext) require(name && std::string(*stem) + "." + std::string(*ext) == *name);
  if (name) require(name->find('/') == std::string_view::npos && *name != "." && *name != "..");
  require(path_file_name(path_with_file_name(path, "n")) == std::string_view("n"));
  require(path_same_components(path, path));
  return 0;
}
