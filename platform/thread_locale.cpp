#include "platform/thread_locale.h"

#include <clocale>

const char *platform_messages_locale_name(void)
{
    // The messages category is what decides the language of the texts.
    const char *name = setlocale(LC_MESSAGES, nullptr);
    return name ? name : "C";
}
