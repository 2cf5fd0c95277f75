// Locale names and Windows language ids in both directions, and the catalogs' plural rules.
#pragma once

// The thread-locale hook and the last normalised name are process-wide, and several answers live
// in static storage: not for the compiler's worker threads.

#include <cstdint>

// Names come from a built-in table; an unknown id is "C", an unknown name has id 0.
// The result lives in static storage.
const char *langid_to_locale_name(uint32_t langid);
uint32_t locale_name_to_langid(const char *name);

// The Windows language id of the running thread's locale: the C library's messages locale
// (chosen by setlocale at start-up) looked up in the language table, or what the hook answers.
uint32_t thread_locale(void);
// A hook answers thread_locale in place of the C library; NULL restores the C library's answer.
// Returns the previous hook. Process-wide; tests set it, programs never do.
using ThreadLocaleHook = uint32_t (*)(void);
ThreadLocaleHook thread_locale_set_hook(ThreadLocaleHook hook);

// The locale name of the running thread (static storage).
const char *thread_locale_name(void);
// The first non-empty of LC_ALL, the named category's variable and LANG; NULL when none is set.
const char *locale_name_from_env(const char *category_name);
// locale_name_from_env, else thread_locale_name.
const char *locale_name_for_category(const char *category_name);
// The language id of the messages locale; LANGUAGE is not consulted.
uint32_t messages_langid(void);

// The POSIX form of a locale name, Windows C library names such as "German_Austria.1252"
// included. The result lives in a buffer that the next call overwrites; NULL gives NULL.
const char *normalize_locale_name(const char *name);

// A parsed plural-form expression.
struct PluralExpression;

// The plural rule of a catalog header: its Plural-Forms expression and number of forms, or the
// built-in rule "n != 1" with two forms when the header gives none that parses. Either way the
// caller hands the expression to plural_free.
void extract_plural(const char *header, PluralExpression **expression, unsigned long *nplurals);
// The plural index the expression gives for n.
unsigned long plural_eval(const PluralExpression *expression, unsigned long n);
void plural_free(PluralExpression *expression);
