#pragma once
// Our stand-in for the parts of Apple's Security and CoreFoundation frameworks that the keychain
// store calls, for machines without them. It answers for the two framework paths with the same
// exported names, and behaves as the store relies on: reference-counted CoreFoundation objects
// (type dictionaries retain their keys and values), an in-memory table of generic-password items
// keyed by service and account, and the keychain's status codes (-25300 for a missing item,
// -25299 for a duplicate add). It counts every object it makes and every release, records the
// keychain calls in order, and can be told to fail one call, hide one symbol or refuse to make
// one kind of object, so that the store's error paths can be driven. Thread-safe. Tests hand it
// to the keychain store through the store's symbols (Symbols()); the launcher itself never sees it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/account/KeychainSecret.h"
#include "launcher/core/platform/DynamicLibrary.h"

namespace velkorand::tests {

class KeychainStandIn {
 public:
  static constexpr const char* SecurityPath = "/System/Library/Frameworks/Security.framework/Security";
  static constexpr const char* CoreFoundationPath =
      "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation";

  // One stored item as the keychain holds it. Attributes are named by the values of their
  // constants ("svce", "acct", "v_Data", "pdmn" …), Accessible by its value ("cku" …).
  struct Item {
    std::string Service;
    std::string Account;
    std::vector<std::uint8_t> Data;
    std::string Accessible;
    std::set<std::string> Attributes;
    int Writes = 0;  // 1 after the add, one more for every update
    bool operator==(const Item&) const = default;
  };

  static KeychainStandIn& Instance();

  // Opens one of the two framework paths as the stand-in serves them; throws
  // LibraryNotFoundException for any other path.
  static std::shared_ptr<const launcher::core::platform::DynamicLibrary> Open(const std::string& path);
  // Keychain symbols read from the stand-in on first use, fresh for every call.
  static std::shared_ptr<launcher::core::account::KeychainSecret::LazySymbols> Symbols(
      std::string securityPath = SecurityPath);

  // Forgets every item, failure, hidden symbol, record and count.
  void Reset();

  // Whether the stand-in answers for this library path.
  bool Serves(const std::string& path) const;
  // The address of an exported name of the framework at the path; null when it has none.
  void* Symbol(const std::string& path, const std::string& name) const;

  std::vector<Item> Items() const;
  // The keychain calls made so far, by name ("SecItemUpdate", "SecItemAdd" …).
  std::vector<std::string> Calls() const;
  // Objects made and not yet released to zero (the framework's own constants don't count).
  long LiveObjects() const;
  // Calls that the real framework would crash on or refuse: releasing null, a dictionary made
  // without the type callbacks, an add that asks for a result.
  long Misuses() const;

  // The next call of that keychain function answers this status and changes nothing.
  void FailNext(const std::string& function, std::int32_t status);
  // The next SecItemCopyMatching answers success without a result.
  void AnswerEmptyNext();
  // The next call of that creating function ("CFDataCreate" …) answers null.
  void RefuseNext(const std::string& function);
  // Look-ups of this name answer nothing from now on.
  void Hide(const std::string& name);

  // Used by the stand-in's entry points.
  struct Object;
  bool TakeFailure(const std::string& function, std::int32_t& status);
  bool TakeRefusal(const std::string& function);
  bool TakeEmptyAnswer();
  void Record(const std::string& call);
  void Made();
  void Destroyed();
  void Misused();
  std::mutex& Table() { return tableMutex_; }
  std::map<std::pair<std::string, std::string>, Item>& Stored() { return items_; }

 private:
  KeychainStandIn() = default;

  mutable std::mutex mutex_;
  std::map<std::string, std::int32_t> failures_;
  std::set<std::string> refusals_;
  std::set<std::string> hidden_;
  bool emptyAnswer_ = false;
  std::vector<std::string> calls_;
  long live_ = 0;
  long misuses_ = 0;

  mutable std::mutex tableMutex_;
  std::map<std::pair<std::string, std::string>, Item> items_;
};

}  // namespace velkorand::tests
