#include "platform/thread_locale.h"

#include <clocale>

#include "foundation/locale.h"

namespace {

ThreadLocaleHook current_hook = nullptr;

}  // namespace

uint32_t thread_locale(void)
{
    if (current_hook)
        return current_hook();
    // The messages category is what decides the language of the texts; setlocale names it in
    // POSIX form, which the language table maps by prefix (de_DE.UTF-8 finds de_DE).
    const char *name = setlocale(LC_MESSAGES, nullptr);
    return locale_name_to_langid(name);
}

ThreadLocaleHook thread_locale_set_hook(ThreadLocaleHook hook)
{
    ThreadLocaleHook previous = current_hook;
    current_hook = hook;
    return previous;
}
