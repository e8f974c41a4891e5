// The system monitor's view of the machine, held from start-up in its own build.
#pragma once

namespace orlim {

struct SysmonState {};

}  // namespace orlim
