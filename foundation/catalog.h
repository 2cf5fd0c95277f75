// Translation of the programs' texts through the message catalogs embedded in each program.
#pragma once

// The bound domains and the loaded catalogs are process-wide, loaded on first use: not for the
// compiler's worker threads.

#include <cstdint>

const char *msg_translate(const char *domain, const char *msgid);
const char *msg_translate_plural(const char *domain, const char *msgid, const char *msgid_plural,
                                 unsigned long n);
const char *domain_translate(const char *domain, const char *msgid);
const char *domain_translate_plural(const char *domain, const char *msgid,
                                    const char *msgid_plural, unsigned long n);

// A module stands for the resource table whose catalogs a domain reads.
struct ResourceModule;
const ResourceModule *bind_domain_module(const char *domain, const ResourceModule *module);
const char *set_text_domain(const char *domain);
const char *bind_domain_codeset(const char *domain, const char *codeset);

// Forget every binding, or every loaded catalog with the cached translations. No program needs
// them; they let a test or a fuzz run start afresh. Texts returned earlier may be invalid after
// catalog_free_catalogs.
void catalog_free_bindings(void);
void catalog_free_catalogs(void);

// Marks a text for extraction without translating it where it stands.
#define N_(text) text
