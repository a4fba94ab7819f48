#pragma once
// The C types and entry-point signatures of the CoreFoundation and Security calls that the
// keychain store makes. They are written out here (not taken from the system headers) because
// the store binds every call by name at run time, and because this code also builds where those
// frameworks don't exist. Layouts follow the platform's ABI: pointers, a signed long index and a
// 32-bit status.
#include <cstdint>

namespace velkorand::launcher::core::platform {

using CFTypeRef = const void*;
using CFAllocatorRef = const void*;
using CFStringRef = const void*;
using CFDataRef = const void*;
using CFDictionaryRef = const void*;
using CFBooleanRef = const void*;
using CFIndex = long;
using CFStringEncoding = std::uint32_t;
using OSStatus = std::int32_t;

// CoreFoundation's code of UTF-8 among its string encodings.
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

// Status codes of the keychain calls that the store tells apart.
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecParam = -50;

using CFStringCreateWithCStringFn = CFStringRef (*)(CFAllocatorRef, const char*, CFStringEncoding);
using CFDictionaryCreateFn = CFDictionaryRef (*)(CFAllocatorRef, const void** keys, const void** values,
                                                 CFIndex count, const void* keyCallBacks,
                                                 const void* valueCallBacks);
using CFDataCreateFn = CFDataRef (*)(CFAllocatorRef, const std::uint8_t* bytes, CFIndex length);
using CFDataGetLengthFn = CFIndex (*)(CFDataRef);
using CFDataGetBytePtrFn = const std::uint8_t* (*)(CFDataRef);
using CFReleaseFn = void (*)(CFTypeRef);
using SecItemCopyMatchingFn = OSStatus (*)(CFDictionaryRef query, CFTypeRef* result);
using SecItemAddFn = OSStatus (*)(CFDictionaryRef attributes, CFTypeRef* result);
using SecItemUpdateFn = OSStatus (*)(CFDictionaryRef query, CFDictionaryRef changes);
using SecItemDeleteFn = OSStatus (*)(CFDictionaryRef query);

}  // namespace velkorand::launcher::core::platform
