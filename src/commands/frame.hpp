// The frame of every command, written once: the typed steps (managed state, then the
// arguments, in the order the command's contract reads them), then the gate, then the
// body. The body gets the call's context and the typed values and returns its reply;
// the frame answers exactly once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "commands/arguments.hpp"
#include "commands/family.hpp"
#include "commands/gates.hpp"
#include "commands/serial_queue.hpp"
#include "commands/shell_context.hpp"
#include "framework/invocation.hpp"

namespace orlim::commands {

using json = nlohmann::json;

// What a body may use of the call besides its arguments.
struct Call {
  ShellContext& shell;
  std::string command;
  fw::Window window;  // null when the caller is not one of our web views
  fw::AppHandle app;
};

// Decides after the steps and before the body; most gates read only `call.shell.panel`.
using Gate = std::function<Result<void>(const Call&)>;
inline Result<void> no_gate(const Call&) { return {}; }

// Where the body runs once the steps and the gate have passed: on the thread that ran
// them, or on the family's serial queue (for a body that can block the GTK thread).
struct Inline {};
struct Queued {
  std::shared_ptr<SerialQueue> queue;
};

namespace detail {

inline Call call_of(ShellContext& shell, const fw::Invocation& inv) {
  return Call{shell, inv.command, inv.window, inv.app};
}

template <class... T>
struct Pending {
  Call call;
  std::tuple<T...> values;
  fw::Responder responder;
  // Text views point into it; moving a JSON value keeps its strings where they are.
  fw::Payload payload;
};

// The one place where a throw out of a command becomes its answer: one line on standard
// error with the command's name and the throw's kind (never an argument or a reply), the
// text "command {name} failed: {kind}" for the page, and the shell goes on. Call inside
// a catch block; a call answered already stays as it was.
void answer_thrown(fw::Responder& responder, std::string_view command) noexcept;

template <class Where, class Body, class... T>
std::function<void(fw::Invocation&&)> frame_of(ShellContext& shell, std::tuple<Arg<T>...> steps, Gate gate,
                                               Body body, Where where) {
  return [&shell, steps = std::move(steps), gate = std::move(gate), body = std::move(body),
          where = std::move(where)](fw::Invocation&& inv) {
    std::shared_ptr<Pending<T...>> pending;
    try {
      auto values = read_steps(inv, steps);
      if (!values) return fw::reply_json_result(inv.responder, std::move(values).take_error());
      Call call = call_of(shell, inv);
      if (auto open = gate(call); !open) return fw::reply_json_result(inv.responder, std::move(open).take_error());
      // Move-only parts travel in one shared block, so the job fits a std::function.
      pending = std::make_shared<Pending<T...>>(
          Pending<T...>{std::move(call), std::move(*values), std::move(inv.responder), std::move(inv.payload)});
      auto run = [body, pending] {
        try {
          auto reply =
              std::apply([&](auto&... v) { return body(pending->call, std::move(v)...); }, pending->values);
          // A body may hand back its value already written as text (a cached sample, a large listing).
          using Reply = decltype(reply);
          if constexpr (std::is_same_v<Reply, fw::ReplyText> || std::is_same_v<Reply, Result<fw::ReplyText>>) {
            fw::reply_text_result(pending->responder, Result<fw::ReplyText>(std::move(reply)));
          } else {
            fw::reply_json_result(pending->responder, Result<json>(std::move(reply)));
          }
        } catch (...) {
          answer_thrown(pending->responder, pending->call.command);
        }
      };
      if constexpr (std::is_same_v<Where, Queued>) {
        if (auto posted = where.queue->post(run); !posted)
          pending->responder.reject("command " + pending->call.command + " cannot start: " + posted.error());
      } else {
        run();
      }
    } catch (...) {
      answer_thrown(pending ? pending->responder : inv.responder, inv.command);
    }
  };
}

}  // namespace detail

// A command whose body runs where its frame ran.
template <class Body, class... T>
Command command(ShellContext& shell, std::string name, Runs runs, std::tuple<Arg<T>...> steps, Gate gate,
                Body body) {
  return Command{std::move(name), runs, detail::frame_of(shell, std::move(steps), std::move(gate),
                                                         std::move(body), Inline{})};
}

// A command that answers at once from the GTK thread's point of view: its steps and gate
// run there, its body later on `queue`, after the family's earlier calls.
template <class Body, class... T>
Command queued_command(ShellContext& shell, std::shared_ptr<SerialQueue> queue, std::string name,
                       std::tuple<Arg<T>...> steps, Gate gate, Body body) {
  return Command{std::move(name), Runs::Now,
                 detail::frame_of(shell, std::move(steps), std::move(gate), std::move(body), Queued{std::move(queue)}),
                 true};
}

}  // namespace orlim::commands

namespace orlim::commands {

// A body's typed outcome as the reply: a value as its JSON, nothing as null.
template <class T>
Result<json> as_reply(Result<T> outcome) {
  if (!outcome) return std::move(outcome).take_error();
  if constexpr (std::is_void_v<T>) {
    return json(nullptr);
  } else {
    return json(std::move(*outcome));
  }
}

// The family's own gate: open only in the build of its panel (Family::facts).
inline Gate app_gate(const FamilyFacts& family) {
  return [family](const Call& call) { return require_own_panel(call.shell.panel, family); };
}

// What a panel family's command answers past its gate until its body is built.
struct NotInThisBuild {
  template <class... A>
  Result<json> operator()(const Call&, A&&...) const {
    return Error{"not available in this build"};
  }
};
inline constexpr NotInThisBuild not_in_this_build{};

}  // namespace orlim::commands
