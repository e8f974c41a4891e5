/*
 * Lists the folders directly in `root` with the size their own status gives, or an empty list when
 * `root` cannot be opened.
 */
#include "pc_optimizer/disk_usage.hpp"

#include "base/utf8.hpp"
#include "pc_optimizer/folder_items.hpp"

namespace orlim::opt {

nlohmann::json disk_usage(const std::string& root) {
  auto usage = nlohmann::json::array();
  for (const auto& item : folder_items(root)) {
    if (!S_ISDIR(item.st.st_mode)) continue;
    // The JSON library throws when it dumps text that is not UTF-8, hence the lossy name.
    usage.push_back({{"name", utf8_lossy(item.path)},
                     {"size", static_cast<uint64_t>(item.st.st_size)},
                     {"type", "directory"}});
  }
  return {{"usage", std::move(usage)}};
}

}  // namespace orlim::opt
