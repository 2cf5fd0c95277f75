// The stylesheet _lumora.css of the HTML pages, made from the colours of the settings.
#pragma once

// Keeps no state. html_colors_from_config reads the process-wide settings: main thread only.

#include "foundation/strings.h"

// Link effect bits, as the Colors key link_effect combines them.
enum HtmlLinkEffect : int {
    HTML_LINK_BOLD = 0x01,
    HTML_LINK_ITALIC = 0x04,
    HTML_LINK_UNDERLINED = 0x08,
    HTML_LINK_OUTLINED = 0x10,
};

// The Colors section, one CSS colour text per key. The texts are borrowed, not owned; a NULL
// text stands for that key's default.
struct HtmlColors {
    const char *background, *text, *link, *popup, *xref, *system, *rx, *rxs, *quit, *close,
        *ghosted;
    int link_effect;
};

// The colours of the loaded settings; a key without a value gets its default. The texts stay
// the settings' own, valid until they are loaded or freed again.
void html_colors_from_config(HtmlColors *out);

// Appends the whole stylesheet: the generated-by comment naming program and version, then every
// rule. NULL colours count as their defaults, a NULL program or version as empty.
void html_build_stylesheet(StrBuf *out, const HtmlColors *colors, const char *program,
                           const char *version);
