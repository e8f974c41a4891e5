/*
 * Turns a SigninError into the word shown for it: three kinds have fixed words, Other brings its
 * own text.
 */
#include "shared-signin/src/signin_error.hpp"

namespace orlim::signin {

std::string signin_error_word(const SigninError& error) {
  switch (error.kind) {
    case SigninError::Kind::Busy: return "busy";
    case SigninError::Kind::Refused: return "refused";
    case SigninError::Kind::NoVault: return "no-vault";
    case SigninError::Kind::Other: break;
  }
  return error.text;
}

}  // namespace orlim::signin
