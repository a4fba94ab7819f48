/*
 * Sorts a command line into option values, flags and plain arguments, and turns failures into exit
 * codes. The constructor does the sorting and the getters look up the stored results; Number
 * checks its text only when asked. A tool that builds its CommandLine inside the body given to Run
 * has parsing errors reported with the usage line.
 */
#include "tools/service-kit/CommandLine.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace velkorand::tools {

CommandLine::CommandLine(int argc, char** argv, const std::set<std::string>& options,
                         const std::set<std::string>& flags) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A single-dash word and a bare "--" count as plain arguments; "--" does not stop option
    // parsing.
    if (argument.rfind("--", 0) != 0 || argument.size() == 2) {
      arguments_.emplace_back(argument);
      continue;
    }
    const auto equals = argument.find('=');
    // Only the first "=" splits, so "--out=a=b" gives the name "out" and the value "a=b".
    const std::string name(argument.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2));
    if (flags.count(name) != 0) {
      if (equals != std::string_view::npos) throw CommandLineError("--" + name + " takes no value");
      flags_.insert(name);
    } else if (options.count(name) != 0) {
      if (equals != std::string_view::npos) {
        values_.emplace_back(name, std::string(argument.substr(equals + 1)));
      } else if (i + 1 < argc) {
        // The next word is taken as it stands, even when it starts with "--", and the index moves
        // past it.
        values_.emplace_back(name, argv[++i]);
      } else {
        throw CommandLineError("--" + name + " needs a value");
      }
    } else {
      throw CommandLineError("unknown option --" + name);
    }
  }
}

std::optional<std::string> CommandLine::Value(const std::string& name) const {
  std::optional<std::string> found;
  for (const auto& [key, value] : values_) {
    if (key == name) found = value;
  }
  return found;
}

std::vector<std::string> CommandLine::Values(const std::string& name) const {
  std::vector<std::string> found;
  for (const auto& [key, value] : values_) {
    if (key == name) found.push_back(value);
  }
  return found;
}

std::string CommandLine::ValueOr(const std::string& name, const std::string& fallback) const {
  return Value(name).value_or(fallback);
}

bool CommandLine::Flag(const std::string& name) const { return flags_.count(name) != 0; }

std::optional<long long> CommandLine::Number(const std::string& name) const {
  const auto text = Value(name);
  if (!text) return std::nullopt;
  long long number = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  // The end check refuses trailing text such as "12x", and from_chars reports empty or overflowing
  // input as an error.
  if (error != std::errc() || end != text->data() + text->size() || number < 0) {
    throw CommandLineError("--" + name + " needs a whole number from 0, not " + *text);
  }
  return number;
}

int CommandLine::Run(const char* tool, const char* usage, const std::function<int()>& body) {
  // CommandLineError is also a std::exception, so its handler has to come first or usage errors
  // would answer 1.
  try {
    return body();
  } catch (const CommandLineError& error) {
    std::fprintf(stderr, "%s: %s\nusage: %s %s\n", tool, error.what(), tool, usage);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", tool, error.what());
    return 1;
  }
}

}  // namespace velkorand::tools
