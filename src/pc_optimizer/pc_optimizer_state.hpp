// The PC optimizer's managed state: a lock over no data, held for the whole of a
// command's body so that no two optimizer commands overlap.
#pragma once

#include <mutex>

namespace orlim {

struct OptimizerState {
  std::mutex lock;
};

}  // namespace orlim
