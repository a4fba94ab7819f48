#pragma once
// The atomic exchange of two paths that macOS offers as renamex_np with RENAME_SWAP, over
// Linux's renameat2 with RENAME_EXCHANGE: both paths must exist, and after the call each names
// what the other named, with no moment in which either is missing. Any thread.
namespace velkorand::launcher::core::platform {

class RenameSwap {
 public:
  // The flag's value on macOS.
  static constexpr unsigned RENAME_SWAP = 2;

  // renamex_np(from, to, flags): 0 when done, else -1 with errno set. Only RENAME_SWAP is
  // supported; any other flag fails with EINVAL.
  static int RenamexNp(const char* from, const char* to, unsigned flags) noexcept;
};

}  // namespace velkorand::launcher::core::platform
