// Texts that try to break out of wherever a writer puts a document's text: markup, attribute
// values, comments, URLs, script strings, source lines. Every writer's escaping tests run the
// whole table through every place a document's text lands.
#pragma once

struct HostileText {
    const char *what;
    const char *text;  // UTF-8 where valid; the invalid rows are so on purpose
};

inline constexpr HostileText HOSTILE_TEXTS[] = {
    {"double quote", "say \"hi\""},
    {"markup", "<b>x</b><script>alert(1)</script>"},
    {"ampersand", "a & b &amp; &#x41; &nbsp;"},
    {"comment breaker", "a--b"},
    {"comment end", "x -->y<!--z"},
    {"cdata end", "]]>"},
    {"backslash", "back\\slash\\"},
    {"encoded quote", "%22);alert(1);//"},
    {"hash", "#top"},
    {"script scheme", "javascript:alert(1)"},
    {"control bytes", "a\x01\x02\x1b\x7f" "b"},
    {"invalid UTF-8", "bad \xFF\xFE \xC3 end"},
    {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D world"},
    {"apostrophe", "it's 'quoted'"},
};
