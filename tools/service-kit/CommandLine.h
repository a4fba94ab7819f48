#pragma once
// The command lines of the tools: options of the form --name=value or --name value, flags of the
// form --name, and plain arguments, in order. A tool lists what it knows and refuses the rest.
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkorand::tools {

// A command line a tool can't use; what() says why, for its usage line.
class CommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CommandLine {
 public:
  // `options` take a value, `flags` take none. Throws CommandLineError for an unknown option, an
  // option without its value, or a flag given a value.
  CommandLine(int argc, char** argv, const std::set<std::string>& options, const std::set<std::string>& flags);

  std::optional<std::string> Value(const std::string& name) const;  // the last one given
  std::vector<std::string> Values(const std::string& name) const;   // every one, in order
  std::string ValueOr(const std::string& name, const std::string& fallback) const;
  bool Flag(const std::string& name) const;
  // A whole number from 0; CommandLineError when given but not one.
  std::optional<long long> Number(const std::string& name) const;
  const std::vector<std::string>& Arguments() const { return arguments_; }

  // Runs a tool's body and answers its exit code: a CommandLineError prints the tool's name, the
  // error and its usage and answers 2; any other failure prints its message and answers 1.
  static int Run(const char* tool, const char* usage, const std::function<int()>& body);

 private:
  std::vector<std::pair<std::string, std::string>> values_;
  std::set<std::string> flags_;
  std::vector<std::string> arguments_;
};

}  // namespace velkorand::tools
