// The security suite's settings and lists; registered by no build yet.
#pragma once

namespace orlim {

struct SecurityState {};

}  // namespace orlim
