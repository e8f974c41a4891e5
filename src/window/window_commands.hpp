// The page's control over its windows: window operations, further panel windows,
// a second shell on another panel's address, and showing the own main window.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/self_exe.hpp"
#include "commands/family.hpp"
#include "commands/shell_context.hpp"
#include "framework/app.hpp"

namespace orlim {

// What a window operation answers when it cannot be handed to the event loop.
inline constexpr const char* kWindowRequestFailedText = "the window request could not be handed to the event loop";

double clamp_size(double value, double smallest, double largest);

Result<void> window_ctl(fw::WindowOps& window, std::string_view op, std::optional<double> width,
                        std::optional<double> height);

// Up to 48 of [A-Za-z0-9_-] from `label`, "orlim-game" when none survive.
std::string window_label_from(const std::optional<std::string>& label);

std::string open_window_init_script(std::string_view panel, std::string_view bridge);

// `bridge` is the page-side script every panel window gets.
Result<void> open_window(fw::App& app, std::string_view panel, std::string_view bridge, const std::string& url,
                         std::optional<double> width, std::optional<double> height,
                         const std::optional<std::string>& label, const std::optional<std::string>& title);

// Starts the program that `executable` finds with the parsed address as its one
// argument; never waits for it.
Result<void> open_app_window(std::string_view panel, const std::string& url,
                             const std::function<Result<std::string>()>& executable);

Result<void> gate_open(std::string_view panel, const fw::Window& window);

// The own page reports that its first screen is up.
Result<void> app_ready(std::string_view panel, const fw::Window& window, std::atomic<bool>& page_ready);

// The window commands; new panel windows get `bridge` as their page script.
commands::Family window_family(commands::ShellContext& shell, std::string_view bridge);

}  // namespace orlim
