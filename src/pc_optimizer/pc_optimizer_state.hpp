// The PC optimizer's lock; registered by no build yet.
#pragma once

namespace orlim {

struct OptimizerState {};

}  // namespace orlim
