#pragma once
// A developer's choice to run the game from a source checkout: the checkout folder and the Godot
// executable, named by "--game-checkout=" and "--godot=" or by their environment variables, with
// every problem found in them. Read once at start-up; an immutable value, safe from any thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkorand::launcher::core::launch {

struct CheckoutMode {
  using Environment = std::function<std::optional<std::string>(std::string_view name)>;

  static constexpr std::string_view CheckoutOption = "--game-checkout=";
  static constexpr std::string_view GodotOption = "--godot=";
  static constexpr std::string_view CheckoutVariable = "VELKORAND_LAUNCHER_GAME_CHECKOUT";
  static constexpr std::string_view GodotVariable = "VELKORAND_LAUNCHER_GODOT";

  std::optional<std::string> Checkout;  // the checkout folder the developer named
  std::optional<std::string> Godot;     // the Godot executable the developer named
  std::optional<std::string> Problem;   // every problem found, joined by single spaces

  bool operator==(const CheckoutMode&) const = default;

  bool Ready() const noexcept { return !Problem; }
  // The checkout's "game" folder ("game" alone when no checkout is named).
  std::string GameDir() const;

  // The choice given by the command line (argv[1…]) or the environment; none when checkout mode
  // isn't chosen at all. Looks at the named files, so not on the UI thread's hot path.
  static std::optional<CheckoutMode> Read(const std::vector<std::string>& arguments, const Environment& environment);

  // The text after `prefix` of the last argument that starts with it, else the variable's
  // value; an empty text is none.
  static std::optional<std::string> Input(const std::vector<std::string>& arguments, std::string_view prefix,
                                          const Environment& environment, std::string_view variable);
  // What is wrong with the checkout folder, or none.
  static std::optional<std::string> CheckoutProblem(const std::string& checkout);
  // What is wrong with the Godot executable, or none.
  static std::optional<std::string> GodotProblem(const std::string& godot);
};

}  // namespace velkorand::launcher::core::launch
