// The failure of a sign-in operation and the code word that commands, logs and the
// command line show.
#pragma once

#include <string>
#include <utility>

namespace orlim::signin {

struct SigninError {
  enum class Kind { Busy, Refused, NoVault, Other };

  Kind kind = Kind::Other;
  std::string text;  // only for Other

  static SigninError busy() { return {Kind::Busy, {}}; }
  static SigninError refused() { return {Kind::Refused, {}}; }
  static SigninError no_vault() { return {Kind::NoVault, {}}; }
  static SigninError other(std::string code) { return {Kind::Other, std::move(code)}; }
};

// "busy", "refused", "no-vault", or the Other member's own text.
std::string signin_error_word(const SigninError& error);

}  // namespace orlim::signin
