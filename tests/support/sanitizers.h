// UNDER_ADDRESS_SANITIZER is defined when this build runs under AddressSanitizer, for the
// tests whose memory limits or costs it changes. GCC says so with __SANITIZE_ADDRESS__,
// Clang through __has_feature.
#ifndef TESTS_SANITIZERS_H
#define TESTS_SANITIZERS_H

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

#endif
