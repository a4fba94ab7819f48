// Writes files through Durable for the tests that must watch a real process:
//   durable_writer_child once <path> <text>        one write, then exit
//   durable_writer_child loop <path> <bytes>       rewrite <path> forever, alternating two contents of <bytes> each
//   durable_writer_child unnarrowable <path> <text> one owner-only write while the kernel refuses
//                                                   fchmod; prints the error, exits 3 when the write failed
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/syscall.h>

#include "launcher/core/files/Durable.h"
#include "tests/support/SyscallRefusal.h"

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
  if (argc == 4 && std::strcmp(argv[1], "unnarrowable") == 0) {
    if (!velkorand::tests::RefuseSystemCall(SYS_fchmod, EPERM)) return 4;
    try {
      Durable::OwnerOnly().WriteAtomically(argv[2], std::string_view(argv[3]));
    } catch (const std::exception& error) {
      std::cout << error.what() << std::endl;
      return 3;
    }
    return 0;
  }
  return 2;
}
