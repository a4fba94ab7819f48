// Writes files through Durable for the tests that must watch a real process:
//   durable_writer_child once <path> <text>   one write, then exit
//   durable_writer_child loop <path> <bytes>  rewrite <path> forever, alternating two contents of <bytes> each
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/core/files/Durable.h"

using velkorand::launcher::core::files::Durable;

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "once") == 0) {
    Durable::Default().WriteAtomically(argv[2], std::string_view(argv[3]));
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "loop") == 0) {
    const std::size_t size = std::strtoul(argv[3], nullptr, 10);
    const std::string first(size, 'a');
    const std::string second(size, 'b');
    for (unsigned long round = 0;; ++round) {
      Durable::Default().WriteAtomically(argv[2], round % 2 == 0 ? second : first);
    }
  }
  return 2;
}
