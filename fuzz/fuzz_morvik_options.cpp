// Fuzz target of morvik's configured Options text: any bytes split into words (the path of -r
// kept whole) and scanned as the options of the configuration, then the choice of the action.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/program.h"
#include "tools/morvik/options.h"

const char *const program_name = "fuzz_morvik_options";
int program_main(int argc, char **argv) { return 0; }

namespace {

void drop(FILE *, int, const char *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const MessageHook previous = message_set_hook(drop);
    (void)previous;
    // The settings hand the text over as a C string: it ends at the first NUL.
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    std::vector<std::string> words = check_split_option_text(text.c_str());
    size_t letters = 0;
    for (const std::string &word : words) {
        // Every word is a piece of the text, never empty, and blanks only ever separate them.
        if (word.empty() || word.find(' ') != std::string::npos || word.find('\t') != std::string::npos)
            __builtin_trap();
        letters += word.size();
    }
    if (letters > text.size())
        __builtin_trap();
    CheckOptions opts;
    check_options_init(&opts);
    check_parse_option_text(&opts, text.c_str());
    check_chosen_action(&opts);
    return 0;
}
