// Test support: whether this build runs under AddressSanitizer, for tests that cannot (an
// address-space limit, a processor emulator).
#pragma once

namespace base::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kConSanitizador = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kConSanitizador = true;
#else
inline constexpr bool kConSanitizador = false;
#endif
#else
inline constexpr bool kConSanitizador = false;
#endif

}  // namespace base::testing
