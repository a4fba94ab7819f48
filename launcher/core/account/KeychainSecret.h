#pragma once
// The macOS secret store: one generic-password keychain item per SecretItem, reached through the
// Security framework and CoreFoundation, both loaded by path and bound by name on first use.
// Any thread may call; each call makes and releases its own CoreFoundation objects, and the
// keychain serialises access to the item itself.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "launcher/core/account/ISecretStore.h"
#include "launcher/core/account/SecretItem.h"
#include "launcher/core/platform/DynamicLibrary.h"
#include "launcher/core/platform/MacKeychainTypes.h"

namespace velkorand::launcher::core::account {

// CoreFoundation could not make an object the keychain call needs.
class ObjectCreationException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  static constexpr const char* TypeName() { return "ObjectCreationException"; }
};

class KeychainSecret final : public ISecretStore {
 public:
  // The framework constants and entry points, read once from the two loaded frameworks.
  struct Symbols {
    std::shared_ptr<const platform::DynamicLibrary> Security;
    std::shared_ptr<const platform::DynamicLibrary> CoreFoundation;

    platform::CFTypeRef kSecClass = nullptr;
    platform::CFTypeRef kSecClassGenericPassword = nullptr;
    platform::CFTypeRef kSecAttrService = nullptr;
    platform::CFTypeRef kSecAttrAccount = nullptr;
    platform::CFTypeRef kSecValueData = nullptr;
    platform::CFTypeRef kSecReturnData = nullptr;
    platform::CFTypeRef kSecMatchLimit = nullptr;
    platform::CFTypeRef kSecMatchLimitOne = nullptr;
    platform::CFTypeRef kSecAttrAccessible = nullptr;
    platform::CFTypeRef kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = nullptr;
    platform::CFTypeRef kCFBooleanTrue = nullptr;
    const void* kCFTypeDictionaryKeyCallBacks = nullptr;
    const void* kCFTypeDictionaryValueCallBacks = nullptr;

    platform::CFStringCreateWithCStringFn CFStringCreateWithCString = nullptr;
    platform::CFDictionaryCreateFn CFDictionaryCreate = nullptr;
    platform::CFDataCreateFn CFDataCreate = nullptr;
    platform::CFDataGetLengthFn CFDataGetLength = nullptr;
    platform::CFDataGetBytePtrFn CFDataGetBytePtr = nullptr;
    platform::CFReleaseFn CFRelease = nullptr;
    platform::SecItemCopyMatchingFn SecItemCopyMatching = nullptr;
    platform::SecItemAddFn SecItemAdd = nullptr;
    platform::SecItemUpdateFn SecItemUpdate = nullptr;
    platform::SecItemDeleteFn SecItemDelete = nullptr;

    // Loads both frameworks by path through `open` and reads every symbol; throws
    // LibraryNotFoundException or EntryPointNotFoundException.
    static Symbols Load(const std::string& securityPath, const std::string& coreFoundationPath,
                        const platform::DynamicLibrary::Opener& open = &platform::DynamicLibrary::Open);
  };

  // Runs its factory once, on first use, under its own exclusion; a failure of the factory is
  // remembered and raised again on every later use.
  class LazySymbols {
   public:
    explicit LazySymbols(std::function<Symbols()> factory) : factory_(std::move(factory)) {}
    const Symbols& Get();

   private:
    std::function<Symbols()> factory_;
    std::once_flag once_;
    std::unique_ptr<Symbols> symbols_;
    std::exception_ptr failure_;
  };

  static constexpr const char* SecurityPath = "/System/Library/Frameworks/Security.framework/Security";
  static constexpr const char* CoreFoundationPath =
      "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation";

  // Over the process-wide symbols of the system frameworks.
  explicit KeychainSecret(SecretItem item);
  KeychainSecret(SecretItem item, std::shared_ptr<LazySymbols> symbols);

  const SecretItem& Item() const { return item_; }

  SecretRead Load() override;
  void Save(std::span<const std::uint8_t> bytes) override;
  void Delete() override;

 private:
  class Owned;

  template <typename Operation>
  auto WithItem(const Symbols& s, Operation&& operation);
  static platform::CFStringRef Text(const Symbols& s, const std::string& text);
  static platform::CFDictionaryRef Dict(const Symbols& s,
                                        std::initializer_list<std::pair<platform::CFTypeRef, platform::CFTypeRef>> pairs);
  [[noreturn]] void Refuse(const std::string& opening, platform::OSStatus status) const;

  SecretItem item_;
  std::shared_ptr<LazySymbols> symbols_;
};

}  // namespace velkorand::launcher::core::account
