// Link activation: which link of a laid-out page a point hits, and following it by the kind of
// its target.
#pragma once

// Main thread only.

struct ViewerWindow;

struct LinkHit {
    int code;         // escape code: 36 link, 37 link with line, 38 alink, 39 alink with line
    int kind;         // QdxEntryKind of the target, 255 for an invalid target
    unsigned target;  // the target's entry index
    unsigned line;    // the target line of codes 37 and 39, else 0
    char *text;       // owned UTF-8 (free()): the target's name, or what stands for it
};

void link_hit_free(LinkHit *hit);

// x, y in the drawing area. With word_lookup, a plain word under the point that names a page
// becomes a link to it. false (hit->text NULL) when nothing is hit.
bool link_hit_test(ViewerWindow *window, int x, int y, LinkHit *hit, bool word_lookup);
// Follows the hit; modifiers are those of the click (Ctrl asks for a new window).
void follow_link(ViewerWindow *window, const LinkHit *hit, unsigned modifiers);
// "file/page" of an external link (the separator as the document's flags say).
void open_external_reference(ViewerWindow *window, const char *text, bool new_window);
// Opens the node in a pop-up at the screen point (kept inside the work area).
void open_popup(ViewerWindow *window, unsigned node, int screen_x, int screen_y);
