/*
 * Finds, writes and removes a secret by calling framework functions through pointers looked up at
 * run time. Each operation gets the shared symbol table, has WithItem build the service and
 * account strings, packs them into dictionaries with Dict and passes those to a SecItem call. Load
 * answers its failures as a SecretRead value, while Save and Delete throw SecretStoreException
 * with the item's own wording. CoreFoundation objects sit in Owned locals, so they are released on
 * the normal path and on a throw alike.
 */
#include "launcher/core/account/KeychainSecret.h"

#include <fmt/format.h>

#include <vector>

#include "launcher/core/account/SecretStoreException.h"

namespace velkorand::launcher::core::account {

using namespace platform;

namespace {

// The cast is unchecked, so T has to match the real signature of the named function.
template <typename T>
T Entry(const DynamicLibrary& library, const char* name) {
  return reinterpret_cast<T>(library.Symbol(name));
}

// An exported constant is a variable holding the object; its value is what the calls take.
CFTypeRef Constant(const DynamicLibrary& library, const char* name) {
  return *static_cast<const CFTypeRef*>(library.Symbol(name));
}

// The static is initialised once even when threads race, and creating it loads nothing: the lambda
// first runs inside Get. Stores built without their own symbols share it, and so share a
// remembered load failure too.
std::shared_ptr<KeychainSecret::LazySymbols> SystemSymbols() {
  static const auto symbols = std::make_shared<KeychainSecret::LazySymbols>(
      [] { return KeychainSecret::Symbols::Load(KeychainSecret::SecurityPath, KeychainSecret::CoreFoundationPath); });
  return symbols;
}

}  // namespace

KeychainSecret::Symbols KeychainSecret::Symbols::Load(const std::string& securityPath,
                                                      const std::string& coreFoundationPath,
                                                      const DynamicLibrary::Opener& open) {
  Symbols s;
  // Both libraries are stored beside the pointers taken from them, so whoever holds the Symbols
  // also holds the code those pointers lead into.
  s.Security = open(securityPath);
  s.CoreFoundation = open(coreFoundationPath);
  const DynamicLibrary& sec = *s.Security;
  const DynamicLibrary& cf = *s.CoreFoundation;
  s.kSecClass = Constant(sec, "kSecClass");
  s.kSecClassGenericPassword = Constant(sec, "kSecClassGenericPassword");
  s.kSecAttrService = Constant(sec, "kSecAttrService");
  s.kSecAttrAccount = Constant(sec, "kSecAttrAccount");
  s.kSecValueData = Constant(sec, "kSecValueData");
  s.kSecReturnData = Constant(sec, "kSecReturnData");
  s.kSecMatchLimit = Constant(sec, "kSecMatchLimit");
  s.kSecMatchLimitOne = Constant(sec, "kSecMatchLimitOne");
  s.kSecAttrAccessible = Constant(sec, "kSecAttrAccessible");
  s.kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = Constant(sec, "kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly");
  s.kCFBooleanTrue = Constant(cf, "kCFBooleanTrue");
  // The two callback tables are structs that CFDictionaryCreate takes by address, so the symbol's
  // address is kept as it is and not read through as Constant does.
  s.kCFTypeDictionaryKeyCallBacks = cf.Symbol("kCFTypeDictionaryKeyCallBacks");
  s.kCFTypeDictionaryValueCallBacks = cf.Symbol("kCFTypeDictionaryValueCallBacks");
  s.CFStringCreateWithCString = Entry<CFStringCreateWithCStringFn>(cf, "CFStringCreateWithCString");
  s.CFDictionaryCreate = Entry<CFDictionaryCreateFn>(cf, "CFDictionaryCreate");
  s.CFDataCreate = Entry<CFDataCreateFn>(cf, "CFDataCreate");
  s.CFDataGetLength = Entry<CFDataGetLengthFn>(cf, "CFDataGetLength");
  s.CFDataGetBytePtr = Entry<CFDataGetBytePtrFn>(cf, "CFDataGetBytePtr");
  s.CFRelease = Entry<CFReleaseFn>(cf, "CFRelease");
  s.SecItemCopyMatching = Entry<SecItemCopyMatchingFn>(sec, "SecItemCopyMatching");
  s.SecItemAdd = Entry<SecItemAddFn>(sec, "SecItemAdd");
  s.SecItemUpdate = Entry<SecItemUpdateFn>(sec, "SecItemUpdate");
  s.SecItemDelete = Entry<SecItemDeleteFn>(sec, "SecItemDelete");
  return s;
}

// Later callers skip the factory and read symbols_ or failure_ without a lock, since call_once
// makes the first call's writes visible to them.
const KeychainSecret::Symbols& KeychainSecret::LazySymbols::Get() {
  std::call_once(once_, [this] {
    try {
      symbols_ = std::make_unique<Symbols>(factory_());
    } catch (...) {
      // The exception must not leave the lambda: call_once would then count the run as not done,
      // and the next Get would run the factory again.
      failure_ = std::current_exception();
    }
  });
  if (failure_) std::rethrow_exception(failure_);
  return *symbols_;
}

// Releases one CoreFoundation object when the call is over, also on failure.
class KeychainSecret::Owned {
 public:
  Owned(const Symbols& s, CFTypeRef object) : s_(s), object_(object) {}
  ~Owned() {
    // CFRelease doesn't accept null, and a lookup that found nothing leaves a null object here.
    if (object_ != nullptr) s_.CFRelease(object_);
  }
  // A copy would release the same reference a second time.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  CFTypeRef Get() const { return object_; }

 private:
  const Symbols& s_;
  CFTypeRef object_;
};

// Construction touches neither framework; a missing library or symbol shows up in the first Load,
// Save or Delete.
KeychainSecret::KeychainSecret(SecretItem item) : KeychainSecret(std::move(item), SystemSymbols()) {}

KeychainSecret::KeychainSecret(SecretItem item, std::shared_ptr<LazySymbols> symbols)
    : item_(std::move(item)), symbols_(std::move(symbols)) {}

// The caller owns the returned string and has to release it, which WithItem does through Owned. A
// null from CoreFoundation becomes an exception, so callers need no null check.
CFStringRef KeychainSecret::Text(const Symbols& s, const std::string& text) {
  CFStringRef string = s.CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  if (string == nullptr) throw ObjectCreationException("CFStringCreateWithCString failed");
  return string;
}

// Splits the pairs into the two parallel arrays CFDictionaryCreate expects. With the CFType
// callbacks the dictionary retains its keys and values, and the caller owns the dictionary itself.
CFDictionaryRef KeychainSecret::Dict(const Symbols& s, std::initializer_list<std::pair<CFTypeRef, CFTypeRef>> pairs) {
  std::vector<const void*> keys;
  std::vector<const void*> values;
  for (const auto& [key, value] : pairs) {
    keys.push_back(key);
    values.push_back(value);
  }
  CFDictionaryRef dictionary =
      s.CFDictionaryCreate(nullptr, keys.data(), values.data(), static_cast<CFIndex>(keys.size()),
                           s.kCFTypeDictionaryKeyCallBacks, s.kCFTypeDictionaryValueCallBacks);
  if (dictionary == nullptr) throw ObjectCreationException("CFDictionaryCreate failed");
  return dictionary;
}

// The strings live exactly as long as the operation runs, so it must not hand either reference out
// in its result. Wrapping the service before the account is created means it is still released
// when the second creation throws.
template <typename Operation>
auto KeychainSecret::WithItem(const Symbols& s, Operation&& operation) {
  Owned service(s, Text(s, item_.KeychainService));
  Owned account(s, Text(s, item_.KeychainAccount));
  return operation(service.Get(), account.Get());
}

// The opening carries no full stop of its own: "Not kept" with status -50 becomes "Not kept
// (Keychain status -50)."
void KeychainSecret::Refuse(const std::string& opening, OSStatus status) const {
  throw SecretStoreException(fmt::format("{} (Keychain status {}).", opening, status));
}

// An absent item answers None and an unreadable one answers Failed, so the caller can tell
// "nothing saved" from "can't be read". The status number isn't passed on.
SecretRead KeychainSecret::Load() {
  try {
    const Symbols& s = symbols_->Get();
    return WithItem(s, [&](CFTypeRef service, CFTypeRef account) {
      Owned query(s, Dict(s, {{s.kSecClass, s.kSecClassGenericPassword},
                              {s.kSecAttrService, service},
                              {s.kSecAttrAccount, account},
                              {s.kSecReturnData, s.kCFBooleanTrue},
                              {s.kSecMatchLimit, s.kSecMatchLimitOne}}));
      CFTypeRef result = nullptr;
      const OSStatus status = s.SecItemCopyMatching(query.Get(), &result);
      // Taking ownership before the status is looked at lets each of the returns below release the
      // result; null is fine here.
      Owned data(s, result);
      if (status == errSecItemNotFound) return SecretRead::None();
      if (status != errSecSuccess || result == nullptr) return SecretRead::Failed(item_.Unreadable);
      const CFIndex length = s.CFDataGetLength(result);
      const std::uint8_t* bytes = s.CFDataGetBytePtr(result);
      // The bytes are copied because the pointer belongs to the data object, which is released
      // when this lambda ends. A zero-length item is still a found secret and answers an empty
      // vector.
      return SecretRead::Of(length > 0 ? std::vector<std::uint8_t>(bytes, bytes + length) : std::vector<std::uint8_t>{});
    });
  } catch (const LibraryNotFoundException&) {
    return SecretRead::Failed(item_.Unreadable);
  } catch (const EntryPointNotFoundException&) {
    return SecretRead::Failed(item_.Unreadable);
  } catch (const ObjectCreationException&) {
    return SecretRead::Failed(item_.Unreadable);
  }
}

namespace {

// Runs a keychain write, turning the load and creation errors into the store's own failure,
// named by the error's type and keeping it as the cause.
template <typename Body>
void Guarded(const std::string& opening, Body&& body) {
  // Has to be called from inside a catch block, where current_exception still gives the error
  // being handled.
  auto refuse = [&](const char* typeName) {
    throw SecretStoreException(fmt::format("{} ({}).", opening, typeName), std::current_exception());
  };
  try {
    body();
  } catch (const LibraryNotFoundException&) {
    refuse(LibraryNotFoundException::TypeName());
  } catch (const EntryPointNotFoundException&) {
    refuse(EntryPointNotFoundException::TypeName());
  } catch (const ObjectCreationException&) {
    refuse(ObjectCreationException::TypeName());
  }
}

}  // namespace

// The status is carried out of the lambda and judged at the end, after the CoreFoundation objects
// are gone. A refusal by the keychain therefore names a status number, while an error caught by
// Guarded names a type.
void KeychainSecret::Save(std::span<const std::uint8_t> bytes) {
  OSStatus status = errSecSuccess;
  Guarded(item_.NotKept, [&] {
    const Symbols& s = symbols_->Get();
    status = WithItem(s, [&](CFTypeRef service, CFTypeRef account) {
      Owned data(s, s.CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size())));
      if (data.Get() == nullptr) throw ObjectCreationException("CFDataCreate failed");
      // All three dictionaries exist before the first keychain call, so a creation failure never
      // leaves a half-made change behind.
      Owned query(s, Dict(s, {{s.kSecClass, s.kSecClassGenericPassword},
                              {s.kSecAttrService, service},
                              {s.kSecAttrAccount, account}}));
      // An update takes only the attributes to change, as the query already says which item is
      // meant. Accessibility is included so that an existing item ends up with the same setting as
      // a newly added one.
      Owned changes(s, Dict(s, {{s.kSecValueData, data.Get()},
                                {s.kSecAttrAccessible, s.kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly}}));
      // An add has no separate query, so this dictionary holds both the identifying attributes and
      // the values.
      Owned added(s, Dict(s, {{s.kSecClass, s.kSecClassGenericPassword},
                              {s.kSecAttrService, service},
                              {s.kSecAttrAccount, account},
                              {s.kSecValueData, data.Get()},
                              {s.kSecAttrAccessible, s.kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly}}));
      // Updating in place keeps the item's identity (and any access the user granted to it);
      // only a missing item is added.
      OSStatus result = s.SecItemUpdate(query.Get(), changes.Get());
      // The null result pointer asks for no reference to the new item, so there is nothing further
      // to release.
      if (result == errSecItemNotFound) result = s.SecItemAdd(added.Get(), nullptr);
      return result;
    });
  });
  if (status != errSecSuccess) Refuse(item_.NotKept, status);
}

void KeychainSecret::Delete() {
  OSStatus status = errSecSuccess;
  Guarded(item_.NotForgotten, [&] {
    const Symbols& s = symbols_->Get();
    status = WithItem(s, [&](CFTypeRef service, CFTypeRef account) {
      Owned query(s, Dict(s, {{s.kSecClass, s.kSecClassGenericPassword},
                              {s.kSecAttrService, service},
                              {s.kSecAttrAccount, account}}));
      return s.SecItemDelete(query.Get());
    });
  });
  // Deleting an item that isn't there counts as success, so Delete can be repeated.
  if (status != errSecSuccess && status != errSecItemNotFound) Refuse(item_.NotForgotten, status);
}

}  // namespace velkorand::launcher::core::account
