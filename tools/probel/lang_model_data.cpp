// The bytes of the built-in language model, tools/probel/lang_model.bin, as the build found them.
#include "tools/probel/langid.h"

// The assembler takes the file as it is, so a model of some megabytes costs the compiler
// nothing; LANG_MODEL_FILE is its absolute path (the build sets it).
asm(".section .rodata\n"
    ".balign 16\n"
    "probel_lang_model_begin:\n"
    ".incbin \"" LANG_MODEL_FILE "\"\n"
    "probel_lang_model_end:\n"
    ".balign 8\n"
    "probel_lang_model_length:\n"
    ".quad probel_lang_model_end - probel_lang_model_begin\n"
    ".previous\n");

extern "C" const unsigned char probel_lang_model_begin[];
extern "C" const unsigned long long probel_lang_model_length;

const unsigned char *lang_model_bytes(size_t *size)
{
    if (size)
        *size = static_cast<size_t>(probel_lang_model_length);
    return probel_lang_model_begin;
}
