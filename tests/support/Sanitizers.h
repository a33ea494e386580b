#pragma once
// Whether the tests run under a sanitizer: the sanitizers reserve address space of their own
// and slow every run down, so limits on memory or time mean something else there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DBX_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DBX_TEST_SANITIZED 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define DBX_TEST_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DBX_TEST_THREAD_SANITIZED 1
#endif
#endif

#ifdef DBX_TEST_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#ifdef DBX_TEST_THREAD_SANITIZED
inline constexpr bool kThreadSanitized = true;
#else
inline constexpr bool kThreadSanitized = false;
#endif
