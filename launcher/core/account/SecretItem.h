#pragma once
// Names one stored secret on every operating system, with the user texts of its failures.
// A plain value; safe to share between threads.
#include <string>

namespace velkorand::launcher::core::account {

struct SecretItem {
  std::string UnixFile;         // file name in the settings folder on Linux (file fallback)
  std::string WindowsFile;      // file name in the settings folder on Windows
  std::string KeychainService;  // keychain service name; also the Secret Service "service" attribute
  std::string KeychainAccount;  // keychain account name; also the Secret Service "account" attribute
  std::string Unreadable;       // the stored secret can't be read
  std::string Exposed;          // a file-kept secret was readable by other users and was deleted
  std::string NotKept;          // opens the message when the secret can't be stored
  std::string NotForgotten;     // opens the message when the secret can't be deleted

  bool operator==(const SecretItem&) const = default;
};

}  // namespace velkorand::launcher::core::account
