// The language id of the running thread's locale, which tests can replace with a hook.
#pragma once

#include <cstdint>

// The Windows language id of the C library's messages locale (chosen by setlocale at start-up).
uint32_t thread_locale(void);

// A hook answers thread_locale in place of the C library; NULL restores the C library's answer.
// Returns the previous hook.
using ThreadLocaleHook = uint32_t (*)(void);
ThreadLocaleHook thread_locale_set_hook(ThreadLocaleHook hook);
