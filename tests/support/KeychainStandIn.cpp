/*
 * Answers keychain calls from memory. Symbols() loads its symbols through Open, whose library
 * object passes each name to Symbol, and that looks it up in one of two export maps. The functions
 * found there are plain C entry points that work on the single Instance(). The creating functions
 * build reference-counted objects, which the SecItem functions read as queries and attributes.
 * mutex_ guards the scripted failures, records and counts, and tableMutex_ guards the items. An
 * entry point may take mutex_ while it holds the table lock, so the reverse order must never be
 * used.
 */
#include "tests/support/KeychainStandIn.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "launcher/core/platform/MacKeychainTypes.h"

namespace velkorand::tests {

using namespace launcher::core::platform;

// One CoreFoundation object of the stand-in. The framework's constants are immortal: releasing
// them does nothing, as with the real ones.
struct KeychainStandIn::Object {
  enum class Kind { String, Data, Boolean, Dictionary };
  Kind kind;
  bool immortal = false;
  // Starts at 1, the reference that belongs to whoever made the object.
  std::atomic<long> references{1};
  std::string text;                  // String
  std::vector<std::uint8_t> bytes;   // Data
  bool flag = false;                 // Boolean
  // Raw pointers, but each stands for one reference, taken in CFDictionaryCreate and given back in
  // Release when the dictionary goes.
  std::vector<std::pair<const Object*, const Object*>> pairs;  // Dictionary

  explicit Object(Kind k) : kind(k) {}
};

namespace {

using Object = KeychainStandIn::Object;

KeychainStandIn& StandIn() { return KeychainStandIn::Instance(); }

// The callback structures only need distinct addresses: a dictionary made with them retains its
// keys and values.
struct CallBacks {
  long version = 0;
};
const CallBacks keyCallBacks{};
const CallBacks valueCallBacks{};

Object* Constant(Object::Kind kind, std::string text = {}, bool flag = false) {
  auto* object = new Object(kind);  // lives as long as the process, as the framework's do
  object->immortal = true;
  object->text = std::move(text);
  object->flag = flag;
  return object;
}

// The exported constants hold pointers to these objects, as the framework's variables do.
struct Constants {
  // The text serves as the identity of a constant: Lookup and Apply compare texts, not addresses,
  // so no two key constants may share one. Apply also records these texts in Item::Attributes.
  const void* kSecClass = Constant(Object::Kind::String, "class");
  const void* kSecClassGenericPassword = Constant(Object::Kind::String, "genp");
  const void* kSecAttrService = Constant(Object::Kind::String, "svce");
  const void* kSecAttrAccount = Constant(Object::Kind::String, "acct");
  const void* kSecValueData = Constant(Object::Kind::String, "v_Data");
  const void* kSecReturnData = Constant(Object::Kind::String, "r_Data");
  const void* kSecMatchLimit = Constant(Object::Kind::String, "m_Limit");
  const void* kSecMatchLimitOne = Constant(Object::Kind::String, "m_LimitOne");
  const void* kSecAttrAccessible = Constant(Object::Kind::String, "pdmn");
  const void* kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = Constant(Object::Kind::String, "cku");
  const void* kCFBooleanTrue = Constant(Object::Kind::Boolean, {}, true);
};

const Constants& TheConstants() {
  // Built once on first use, even with several threads. The export maps hand out addresses of its
  // members, so it has to last as long as the process.
  static const Constants constants;
  return constants;
}

const Object* AsObject(const void* ref) { return static_cast<const Object*>(ref); }

void Retain(const Object* object) {
  if (!object->immortal) const_cast<Object*>(object)->references.fetch_add(1);
}

void Release(const void* ref) {
  // A null release is counted and then ignored, so the test keeps running and can read Misuses()
  // afterwards.
  if (ref == nullptr) {
    StandIn().Misused();
    return;
  }
  auto* object = const_cast<Object*>(AsObject(ref));
  if (object->immortal) return;
  // fetch_sub returns the count before the subtraction, so 1 means that this was the last
  // reference. A string put in a dictionary goes from 1 to 2, back to 1 when its maker releases
  // it, and is deleted when the dictionary goes.
  if (object->references.fetch_sub(1) != 1) return;
  if (object->kind == Object::Kind::Dictionary) {
    for (auto& [key, value] : object->pairs) {
      Release(key);
      Release(value);
    }
  }
  delete object;
  StandIn().Destroyed();
}

// Each counted object is made here, and Release reports its end through Destroyed(), which keeps
// LiveObjects() balanced. Constant() bypasses this, so constants aren't counted.
Object* Make(Object::Kind kind) {
  StandIn().Made();
  return new Object(kind);
}

// ---- CoreFoundation entry points ----

const void* CFStringCreateWithCString(const void*, const char* text, CFStringEncoding encoding) {
  // The refusal is tested first, so it is used up even by a call whose arguments would have been
  // answered with null anyway.
  if (StandIn().TakeRefusal("CFStringCreateWithCString") || text == nullptr ||
      encoding != kCFStringEncodingUTF8)
    return nullptr;
  Object* object = Make(Object::Kind::String);
  object->text = text;
  return object;
}

const void* CFDictionaryCreate(const void*, const void** keys, const void** values, CFIndex count,
                               const void* keyCbs, const void* valueCbs) {
  if (StandIn().TakeRefusal("CFDictionaryCreate") || count < 0) return nullptr;
  // Other callbacks are counted as misuse, but the dictionary is still made and still retains its
  // contents.
  if (keyCbs != &keyCallBacks || valueCbs != &valueCallBacks) StandIn().Misused();
  Object* object = Make(Object::Kind::Dictionary);
  for (CFIndex i = 0; i < count; ++i) {
    // Takes the dictionary's own reference to key and value, so the caller may release its
    // references right after the call.
    Retain(AsObject(keys[i]));
    Retain(AsObject(values[i]));
    object->pairs.emplace_back(AsObject(keys[i]), AsObject(values[i]));
  }
  return object;
}

const void* CFDataCreate(const void*, const std::uint8_t* bytes, CFIndex length) {
  if (StandIn().TakeRefusal("CFDataCreate") || length < 0) return nullptr;
  Object* object = Make(Object::Kind::Data);
  // With length 0 the pointer isn't read, so it may be null.
  if (length > 0) object->bytes.assign(bytes, bytes + length);
  return object;
}

CFIndex CFDataGetLength(const void* data) { return static_cast<CFIndex>(AsObject(data)->bytes.size()); }

// Points into the object's own bytes without copying them, so the pointer is good only until the
// object is released for the last time.
const std::uint8_t* CFDataGetBytePtr(const void* data) { return AsObject(data)->bytes.data(); }

void CFRelease(const void* ref) { Release(ref); }

// ---- Security entry points ----

const Object* Lookup(const void* dictionary, const void* key) {
  // Matches by text and answers the first hit. The value is borrowed from the dictionary: no
  // reference is added, and the caller must not release it.
  const std::string& name = AsObject(key)->text;
  for (const auto& [k, v] : AsObject(dictionary)->pairs)
    if (k->kind == Object::Kind::String && k->text == name) return v;
  return nullptr;
}

// The item a query names: generic-password class, service and account; none when the query
// doesn't name one.
std::optional<std::pair<std::string, std::string>> ItemKey(const void* query) {
  const Constants& c = TheConstants();
  const Object* itemClass = Lookup(query, c.kSecClass);
  const Object* service = Lookup(query, c.kSecAttrService);
  const Object* account = Lookup(query, c.kSecAttrAccount);
  if (itemClass == nullptr || itemClass->text != AsObject(c.kSecClassGenericPassword)->text ||
      service == nullptr || account == nullptr)
    return std::nullopt;
  return std::make_pair(service->text, account->text);
}

// Merges the attributes into the item: attribute names accumulate, and a field that isn't
// mentioned keeps its value. An update with data alone therefore leaves Accessible as it was.
// Values are copied, so the item doesn't depend on the dictionary afterwards.
void Apply(KeychainStandIn::Item& item, const void* attributes) {
  const Constants& c = TheConstants();
  for (const auto& [key, value] : AsObject(attributes)->pairs) {
    item.Attributes.insert(key->text);
    if (key->text == AsObject(c.kSecValueData)->text) item.Data = value->bytes;
    if (key->text == AsObject(c.kSecAttrAccessible)->text) item.Accessible = value->text;
  }
}

OSStatus SecItemCopyMatching(const void* query, const void** result) {
  // Recorded before anything can fail, so Calls() lists failed calls as well. The other SecItem
  // functions do the same.
  StandIn().Record("SecItemCopyMatching");
  OSStatus status = 0;
  if (StandIn().TakeFailure("SecItemCopyMatching", status)) return status;
  // Comes after the scripted failure, so if both are pending, the failure is answered first and
  // the empty answer waits for the next call. The result is left untouched.
  if (StandIn().TakeEmptyAnswer()) return errSecSuccess;
  const auto key = ItemKey(query);
  if (!key) return errSecParam;
  // Stored() hands out the map itself, so the lock has to be held for as long as the iterator is
  // in use.
  std::lock_guard lock(StandIn().Table());
  auto found = StandIn().Stored().find(*key);
  if (found == StandIn().Stored().end()) return errSecItemNotFound;
  const Object* wantData = Lookup(query, TheConstants().kSecReturnData);
  // Bytes are returned only if the query asks for them with a true flag. Without that, success
  // merely tells that the item exists.
  if (result != nullptr && wantData != nullptr && wantData->flag) {
    // The new object carries one reference, which passes to the caller; until it is released, it
    // shows in LiveObjects(). It holds a copy, so a later update of the item doesn't change it.
    Object* data = Make(Object::Kind::Data);
    data->bytes = found->second.Data;
    *result = data;
  }
  return errSecSuccess;
}

OSStatus SecItemAdd(const void* attributes, const void** result) {
  StandIn().Record("SecItemAdd");
  // Asking for a result is counted as misuse, but the add goes ahead and the result is never
  // written.
  if (result != nullptr) StandIn().Misused();
  OSStatus status = 0;
  if (StandIn().TakeFailure("SecItemAdd", status)) return status;
  const auto key = ItemKey(attributes);
  if (!key) return errSecParam;
  std::lock_guard lock(StandIn().Table());
  // A duplicate leaves the stored item and its write count as they are.
  if (StandIn().Stored().contains(*key)) return errSecDuplicateItem;
  KeychainStandIn::Item item;
  item.Service = key->first;
  item.Account = key->second;
  Apply(item, attributes);
  item.Writes = 1;
  StandIn().Stored().emplace(*key, std::move(item));
  return errSecSuccess;
}

OSStatus SecItemUpdate(const void* query, const void* changes) {
  StandIn().Record("SecItemUpdate");
  OSStatus status = 0;
  if (StandIn().TakeFailure("SecItemUpdate", status)) return status;
  const auto key = ItemKey(query);
  if (!key) return errSecParam;
  std::lock_guard lock(StandIn().Table());
  auto found = StandIn().Stored().find(*key);
  if (found == StandIn().Stored().end()) return errSecItemNotFound;
  // Changes only the data, accessibility and attribute names. Service, account and the map key
  // stay those of the add, even if the changes name others.
  Apply(found->second, changes);
  // The add set this to 1, so an item updated twice has 3.
  ++found->second.Writes;
  return errSecSuccess;
}

OSStatus SecItemDelete(const void* query) {
  StandIn().Record("SecItemDelete");
  OSStatus status = 0;
  if (StandIn().TakeFailure("SecItemDelete", status)) return status;
  const auto key = ItemKey(query);
  if (!key) return errSecParam;
  std::lock_guard lock(StandIn().Table());
  // Keys in the map are unique, so erase answers either 1 or 0.
  return StandIn().Stored().erase(*key) == 1 ? errSecSuccess : errSecItemNotFound;
}

// Exported names per framework: constants by the address of their variable, functions by their
// own address, as dlsym answers them.
std::map<std::string, void*> SecurityExports() {
  const Constants& c = TheConstants();
  // Callers read a constant through the address of its variable, so the map needs that address and
  // not the object's. The parameter must be a reference, since a copy would give an address that
  // dies with the call.
  auto variable = [](const void* const& constant) { return const_cast<void*>(static_cast<const void*>(&constant)); };
  return {
      {"kSecClass", variable(c.kSecClass)},
      {"kSecClassGenericPassword", variable(c.kSecClassGenericPassword)},
      {"kSecAttrService", variable(c.kSecAttrService)},
      {"kSecAttrAccount", variable(c.kSecAttrAccount)},
      {"kSecValueData", variable(c.kSecValueData)},
      {"kSecReturnData", variable(c.kSecReturnData)},
      {"kSecMatchLimit", variable(c.kSecMatchLimit)},
      {"kSecMatchLimitOne", variable(c.kSecMatchLimitOne)},
      {"kSecAttrAccessible", variable(c.kSecAttrAccessible)},
      {"kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly", variable(c.kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly)},
      {"SecItemCopyMatching", reinterpret_cast<void*>(&SecItemCopyMatching)},
      {"SecItemAdd", reinterpret_cast<void*>(&SecItemAdd)},
      {"SecItemUpdate", reinterpret_cast<void*>(&SecItemUpdate)},
      {"SecItemDelete", reinterpret_cast<void*>(&SecItemDelete)},
  };
}

std::map<std::string, void*> CoreFoundationExports() {
  const Constants& c = TheConstants();
  return {
      {"kCFBooleanTrue", const_cast<void*>(static_cast<const void*>(&c.kCFBooleanTrue))},
      {"kCFTypeDictionaryKeyCallBacks", const_cast<CallBacks*>(&keyCallBacks)},
      {"kCFTypeDictionaryValueCallBacks", const_cast<CallBacks*>(&valueCallBacks)},
      {"CFStringCreateWithCString", reinterpret_cast<void*>(&CFStringCreateWithCString)},
      {"CFDictionaryCreate", reinterpret_cast<void*>(&CFDictionaryCreate)},
      {"CFDataCreate", reinterpret_cast<void*>(&CFDataCreate)},
      {"CFDataGetLength", reinterpret_cast<void*>(&CFDataGetLength)},
      {"CFDataGetBytePtr", reinterpret_cast<void*>(&CFDataGetBytePtr)},
      {"CFRelease", reinterpret_cast<void*>(&CFRelease)},
  };
}

}  // namespace

namespace {

// One of the stand-in's two frameworks, as the keychain store sees a loaded library.
class StandInLibrary final : public DynamicLibrary {
 public:
  // The path is kept so that Find can tell Symbol which of the two frameworks is being asked.
  explicit StandInLibrary(std::string path) : path_(std::move(path)) {}

 protected:
  void* Find(const std::string& name) const override { return KeychainStandIn::Instance().Symbol(path_, name); }

 private:
  std::string path_;
};

}  // namespace

std::shared_ptr<const DynamicLibrary> KeychainStandIn::Open(const std::string& path) {
  if (!Instance().Serves(path)) throw LibraryNotFoundException(path);
  return std::make_shared<StandInLibrary>(path);
}

std::shared_ptr<launcher::core::account::KeychainSecret::LazySymbols> KeychainStandIn::Symbols(
    std::string securityPath) {
  using launcher::core::account::KeychainSecret;
  // The path is moved into the lambda because loading runs later, when this function's parameter
  // is gone. Passing Open as the opener keeps the real frameworks out of the load.
  return std::make_shared<KeychainSecret::LazySymbols>([securityPath = std::move(securityPath)] {
    return KeychainSecret::Symbols::Load(securityPath, KeychainSecret::CoreFoundationPath, &KeychainStandIn::Open);
  });
}

KeychainStandIn& KeychainStandIn::Instance() {
  // One shared instance, because the exported functions have fixed C signatures with no room for a
  // context pointer.
  static KeychainStandIn instance;
  return instance;
}

void KeychainStandIn::Reset() {
  {
    // The two locks are taken one after the other, never nested, so this can't deadlock with an
    // entry point that holds the table lock.
    std::lock_guard lock(mutex_);
    failures_.clear();
    refusals_.clear();
    hidden_.clear();
    emptyAnswer_ = false;
    calls_.clear();
    // Objects should be released before a reset: one that is released later takes the count from 0
    // to -1.
    live_ = 0;
    misuses_ = 0;
  }
  std::lock_guard lock(tableMutex_);
  items_.clear();
}

bool KeychainStandIn::Serves(const std::string& path) const {
  return path == SecurityPath || path == CoreFoundationPath;
}

void* KeychainStandIn::Symbol(const std::string& path, const std::string& name) const {
  {
    std::lock_guard lock(mutex_);
    // Checked at each look-up, so hiding a name has no effect on an address that was already
    // fetched.
    if (hidden_.contains(name)) return nullptr;
  }
  static const std::map<std::string, void*> security = SecurityExports();
  static const std::map<std::string, void*> coreFoundation = CoreFoundationExports();
  // Any path but SecurityPath gets the CoreFoundation names; Open has turned other paths away
  // before a library exists.
  const auto& exports = path == SecurityPath ? security : coreFoundation;
  auto found = exports.find(name);
  return found == exports.end() ? nullptr : found->second;
}

std::vector<KeychainStandIn::Item> KeychainStandIn::Items() const {
  std::lock_guard lock(tableMutex_);
  std::vector<Item> items;
  // The copies come out sorted by service and then account, the order of the map, not in the order
  // they were added.
  for (const auto& [key, item] : items_) items.push_back(item);
  return items;
}

std::vector<std::string> KeychainStandIn::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

long KeychainStandIn::LiveObjects() const {
  std::lock_guard lock(mutex_);
  return live_;
}

long KeychainStandIn::Misuses() const {
  std::lock_guard lock(mutex_);
  return misuses_;
}

void KeychainStandIn::FailNext(const std::string& function, std::int32_t status) {
  std::lock_guard lock(mutex_);
  // One status is kept per function, so a second call before the failure is used replaces the
  // first.
  failures_[function] = status;
}

void KeychainStandIn::AnswerEmptyNext() {
  std::lock_guard lock(mutex_);
  emptyAnswer_ = true;
}

void KeychainStandIn::RefuseNext(const std::string& function) {
  std::lock_guard lock(mutex_);
  // A set, so refusing the same function twice before its next call still refuses only one call.
  refusals_.insert(function);
}

void KeychainStandIn::Hide(const std::string& name) {
  std::lock_guard lock(mutex_);
  hidden_.insert(name);
}

bool KeychainStandIn::TakeFailure(const std::string& function, std::int32_t& status) {
  std::lock_guard lock(mutex_);
  auto found = failures_.find(function);
  if (found == failures_.end()) return false;
  status = found->second;
  // Removed once taken, so the failure strikes a single call. When none is pending, status is left
  // unchanged.
  failures_.erase(found);
  return true;
}

bool KeychainStandIn::TakeRefusal(const std::string& function) {
  std::lock_guard lock(mutex_);
  // erase answers how many entries it removed, which tests and clears the refusal in one step
  // under the lock.
  return refusals_.erase(function) == 1;
}

bool KeychainStandIn::TakeEmptyAnswer() {
  std::lock_guard lock(mutex_);
  return std::exchange(emptyAnswer_, false);
}

void KeychainStandIn::Record(const std::string& call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
}

void KeychainStandIn::Made() {
  std::lock_guard lock(mutex_);
  ++live_;
}

void KeychainStandIn::Destroyed() {
  std::lock_guard lock(mutex_);
  --live_;
}

void KeychainStandIn::Misused() {
  std::lock_guard lock(mutex_);
  ++misuses_;
}

}  // namespace velkorand::tests
