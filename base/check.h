// Invariant guards that stay active in release builds: NDEBUG does not remove
// them. A failed guard names the condition, the source file, line and
// function, closes the screen through the screen_end hook and aborts.
#pragma once

[[noreturn]] void tnz_assert_fail(const char* what, const char* file, int line,
                                  const char* function);

#define TNZ_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : tnz_assert_fail(#expr, __FILE__, __LINE__, __PRETTY_FUNCTION__))

// Same, with the text to report given explicitly.
#define TNZ_ASSERT_MSG(expr, text) \
  ((expr) ? static_cast<void>(0) : tnz_assert_fail(text, __FILE__, __LINE__, __PRETTY_FUNCTION__))
