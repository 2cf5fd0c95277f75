/*
 * Turns a point on a laid-out page into a link and carries that link out. link_hit_test walks the
 * page's items from the top, keeping the line, x and font that drawing would use, and fills a
 * LinkHit through fill_hit; with word lookup a plain word can become a link too. follow_link then
 * picks the action by the target's kind: another page, a pop-up, an external file, a program or
 * script, or closing windows. The hit owns its text, so whoever asked for it calls link_hit_free
 * once follow_link has returned. Both steps work on the document the window holds when they are
 * called.
 */
#include "viewer/links.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"
#include "foundation/catalog.h"
#include "foundation/config.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "platform/gui/gui.h"
#include "viewer/document.h"
#include "viewer/document_qdx.h"
#include "viewer/geometry.h"
#include "viewer/history.h"
#include "viewer/layout.h"
#include "viewer/page_walk.h"
#include "viewer/programs.h"
#include "viewer/text_measure.h"
#include "viewer/report.h"
#include "viewer/window.h"
#include "viewer/window_list.h"

namespace {

// What the reference-index search will do is not there yet: say so rather than pretend.
void not_available(ViewerWindow *window, const char *text) { viewer_error(window, msg_translate("lumora", text)); }

// N_ only marks the string for translation; not_available looks the translation up when the
// message is shown.
void ref_lookup_not_available(ViewerWindow *window)
{
    not_available(window, N_("Searching the reference index is not available yet."));
}

// Guards the accesses to qdx->entries[target] below. With a count of 10 the targets 0 to 8 pass
// and 9 does not; with a count of 0 none does.
bool valid_target(const QdxDocument *qdx, unsigned target)
{
    // The last entry marks the end of the file and is nothing to follow.
    return target != QDX_NOINDEX && target + 1 < qdx->count;
}

// The target must have passed valid_target. The result is a converted copy that the receiver
// frees.
char *entry_name_utf8(const QdxDocument *qdx, unsigned target)
{
    const char *name = qdx->entries[target]->name;
    size_t n = 0;
    return viewer_text_utf8(qdx->charset, name, strlen(name), &n);
}

// The string belongs to the caller: fill_hit hands it on in hit->text, follow_link frees it after
// showing it.
char *not_implemented_text(int kind)
{
    return string_printf(msg_translate("lumora", "Link to node of type %u not implemented."),
                         static_cast<unsigned>(kind));
}

// Overwrites hit->text without freeing it, so the hit must not own a text yet; link_hit_test
// clears it first.
void fill_hit(const QdxDocument *qdx, unsigned code, unsigned target, unsigned line, LinkHit *hit)
{
    hit->code = static_cast<int>(code);
    hit->target = target;
    hit->line = (code == QDX_ESC_LINK_LINE || code == QDX_ESC_ALINK_LINE) ? line : 0;
    // Checked before the entry is read. Kind 255 makes follow_link do nothing, while the text
    // still gives the caller something to show.
    if (!valid_target(qdx, target)) {
        hit->kind = 255;
        hit->text = qdx_invalid_page_text(target);
        return;
    }
    hit->kind = qdx->entries[target]->kind;
    // These kinds have no case of their own in follow_link, which reports them with this same
    // message.
    if (hit->kind == QDX_ENTRY_IMAGE || hit->kind > QDX_ENTRY_CLOSE)
        hit->text = not_implemented_text(hit->kind);
    else
        hit->text = entry_name_utf8(qdx, target);
}

// Bytes from 0x80 up count as word bytes, so accented letters of an 8-bit charset do not split a
// word. The argument is unsigned because isalnum is undefined for negative values other than EOF.
bool word_byte(unsigned char c) { return isalnum(c) || c >= 0x80 || c == '-'; }

// The page named by the word around byte at of the run [begin, end): a plain link to it.
bool word_link(ViewerWindow *window, QdxDocument *qdx, const char *begin, const char *end,
               const char *at, LinkHit *hit)
{
    const char *start = at;
    // Steps back only when the byte at the point is itself a word byte; on a blank, start stays
    // put and the next loop finds an empty word. In "see foo-bar now" with at on the b, start goes
    // back to the f and stop ends after the r. at must lie inside the run, as it is read here.
    while (start > begin && word_byte(static_cast<unsigned char>(start[-1])) &&
           word_byte(static_cast<unsigned char>(*at)))
        --start;
    const char *stop = start;
    // The limit counts from the word's start, so a longer word is looked up by its first 255
    // bytes.
    while (stop < end && word_byte(static_cast<unsigned char>(*stop)) && stop - start < 255)
        ++stop;
    if (stop == start)
        return false;
    size_t n = 0;
    char *word = viewer_text_utf8(qdx->charset, start, static_cast<size_t>(stop - start), &n);
    if (!word)
        return false;
    unsigned node = vdoc_find_node(window->document, word);
    free(word);
    // A name that leads to the closing entry is treated like one that was not found: the user gets
    // the message and the caller sees no hit.
    if (node == QDX_NOINDEX || !valid_target(qdx, node)) {
        ref_lookup_not_available(window);
        return false;
    }
    fill_hit(qdx, QDX_ESC_LINK, node, 0, hit);
    return true;
}

// The byte of the run [begin, end) under x (relative to the run's start): the first whose
// prefix is wider than x.
const char *byte_at(ViewerWindow *window, int charset, int font, const char *begin, const char *end, int x)
{
    // Measures ever longer prefixes instead of adding up single bytes, so the widths are those of
    // the text as a whole. At 7 pixels a byte and x = 10, the prefixes are 7 and 14 wide and the
    // second byte is returned. The work grows with the square of the run's length.
    for (const char *p = begin; p < end; ++p) {
        size_t n = 0;
        char *prefix = viewer_text_utf8(charset, begin, static_cast<size_t>(p + 1 - begin), &n);
        int width = prefix ? viewer_text_width(window, font, prefix, n) : 0;
        free(prefix);
        if (width > x)
            return p;
    }
    // Reached when no prefix is wider than x; the run must not be empty, or this would point
    // before it.
    return end - 1;
}

// Converts and measures as byte_at does for its last prefix, so an x below this width is found
// there too. A failed conversion counts as width 0.
int text_width(ViewerWindow *window, int charset, int font, const char *begin, const char *end)
{
    size_t n = 0;
    char *utf8 = viewer_text_utf8(charset, begin, static_cast<size_t>(end - begin), &n);
    int width = utf8 ? viewer_text_width(window, font, utf8, n) : 0;
    free(utf8);
    return width;
}

}  // namespace

// Clearing the pointer makes a second call harmless. The LinkHit itself stays the caller's.
void link_hit_free(LinkHit *hit)
{
    free(hit->text);
    hit->text = nullptr;
}

bool link_hit_test(ViewerWindow *window, int x, int y, LinkHit *hit, bool word_lookup)
{
    *hit = LinkHit{};
    ViewerDocument *doc = window->document;
    QdxDocument *qdx = doc && doc->kind == VDOC_HYPERTEXT ? vdoc_qdx(doc) : nullptr;
    LoadedNode *page = qdx ? page_of_window(window) : nullptr;
    if (!page)
        return false;
    // From here on x and y are relative to the text area; scrolling is put into origin and line_y
    // instead of the point.
    x -= window->text_x;
    y -= window->text_y;
    const int origin = -window->scroll_x;
    unsigned line = 0;
    // The first line starts scroll_y pixels above the area, below its own limage pictures. With
    // scroll_y 40, rows of 16 and no pictures, the lines start at -40, -24, -8 and 8, so y = 10
    // falls on the fourth.
    int line_y = limage_row_offset(window, page->graphics, 0, -window->scroll_y);
    int attribute = 0;
    int cx = origin;
    const char *p = page->data_begin;
    const char *end = page->data_end;
    // Lines come in order down the page: once a line starts below the point nothing is hit.
    while (p < end && line_y <= y) {
        PageItem item;
        page_read_item(p, end, &item);
        // An item that does not advance would keep the loop running forever.
        if (item.next <= p)
            break;
        // Pixels taken by limage pictures lie between two rows and belong to neither, so nothing
        // is hit there.
        bool in_row = y >= line_y && y < line_y + window->line_height;
        switch (item.type) {
        case PAGE_ITEM_END:
            // The next line's pictures push its text down, hence line + 1. The attribute is left
            // alone: it carries over from line to line.
            line_y = limage_row_offset(window, page->graphics, line + 1, line_y + window->line_height);
            ++line;
            cx = origin;
            break;
        case PAGE_ITEM_TEXT:
        case PAGE_ITEM_ESC:
            // Left of cx there is nothing to measure: cx only grows, so no later piece of the row
            // can contain x.
            if (in_row && x >= cx) {
                int width = text_width(window, qdx->charset, attribute, item.begin, item.end);
                if (x < cx + width) {
                    // The point is on this piece, so the search ends here either way. Word lookup
                    // gives way to a valid selection and does not apply to escaped text.
                    if (!word_lookup || window->selection.valid || item.type != PAGE_ITEM_TEXT)
                        return false;
                    const char *at = byte_at(window, qdx->charset, attribute, item.begin, item.end, x - cx);
                    return word_link(window, qdx, item.begin, item.end, at, hit);
                }
                cx += width;
            }
            break;
        case PAGE_ITEM_ATTRIBUTE:
            // Followed on rows above the point as well, since it decides the font in which later
            // pieces are measured.
            attribute = item.attribute;
            break;
        case PAGE_ITEM_LINK:
            if (in_row) {
                char *text = page_link_text(qdx, &item);
                // Same text and font index as draw_row uses, so the area that reacts matches the
                // link as drawn.
                int width = text ? viewer_text_width(window, link_font_index(attribute), text, strlen(text)) : 0;
                free(text);
                if (x >= cx && x < cx + width) {
                    fill_hit(qdx, item.code, item.target, item.line, hit);
                    return true;
                }
                cx += width;
            }
            break;
        default:
            break;
        }
        p = item.next;
    }
    return false;
}

void follow_link(ViewerWindow *window, const LinkHit *hit, unsigned modifiers)
{
    ViewerDocument *doc = window->document;
    QdxDocument *qdx = doc && doc->kind == VDOC_HYPERTEXT ? vdoc_qdx(doc) : nullptr;
    // The target is checked again because the hit may be older than the document the window now
    // holds.
    if (!qdx || !valid_target(qdx, hit->target) || hit->kind == 255)
        return;
    bool alink = hit->code == QDX_ESC_ALINK || hit->code == QDX_ESC_ALINK_LINE;
    // Ctrl works for both link types; the setting applies to alinks only.
    bool new_window = (modifiers & GUI_MOD_CTRL) || (alink && config.alink_newwin > 0);
    switch (hit->kind) {
    case QDX_ENTRY_INTERNAL:
        if (new_window) {
            open_in_window(window, doc->path, hit->text, 0xffff, false, OPEN_NEW_WINDOW, false);
        } else {
            // Pushed before the jump, while the window still shows the page being left.
            history_push(window, doc);
            goto_node_line(window, static_cast<int>(hit->target), static_cast<int>(hit->line));
        }
        break;
    case QDX_ENTRY_POPUP: {
        int sx = 0, sy = 0;
        // The pop-up goes where the pointer is now; the hit carries no position.
        gui_pointer_position(&sx, &sy);
        open_popup(window, hit->target, sx, sy);
        break;
    }
    case QDX_ENTRY_EXTERNAL:
        open_external_reference(window, hit->text, new_window);
        break;
    case QDX_ENTRY_SYSTEM:
        run_system_link(window, hit->text);
        break;
    case QDX_ENTRY_REXX_SCRIPT:
    case QDX_ENTRY_REXX_COMMAND:
        run_script_link(window, hit->text);
        break;
    case QDX_ENTRY_QUIT:
        close_all_windows();
        break;
    case QDX_ENTRY_CLOSE:
        // window may be gone after this call, so nothing below may use it.
        close_window(window);
        break;
    default: {
        char *text = not_implemented_text(hit->kind);
        viewer_error(window, text);
        free(text);
        break;
    }
    }
}

void open_external_reference(ViewerWindow *window, const char *text, bool new_window)
{
    if (!text || !*text)
        return;
    const char *copy = text;
    // A drive letter names nothing here: what follows it is looked for as a relative name.
    if (copy[0] && copy[1] == ':') {
        // "C:\docs/Intro" becomes "docs/Intro"; one leading slash or backslash is dropped.
        copy += 2;
        if (*copy == '\\' || *copy == '/')
            ++copy;
    }
    // With / as separator, "book/Intro" gives the file "book" and the page "Intro"; "book/" and
    // "book/Main" give no page name. node points into text, which must therefore outlive the
    // open_in_window call.
    const char *separator = vdoc_external_separator(window->document, copy);
    char *file = nullptr;
    const char *node = nullptr;
    if (separator) {
        file = strndup(copy, static_cast<size_t>(separator - copy));
        node = separator + 1;
        if (strcmp(node, "Main") == 0 || !*node)
            node = nullptr;
    } else {
        ViewerDocument *doc = window->document;
        if (doc && doc->kind == VDOC_HYPERTEXT) {
            // Cleared first so that the value read after vdoc_find_node comes from this lookup,
            // not an earlier one. It is saved before goto_node and put back afterwards, so
            // redisplay_window sees the looked-up line whatever goto_node did to it.
            doc->line_to_show = 0;
            unsigned found = vdoc_find_node(doc, text);
            if (found != QDX_NOINDEX) {
                int line = doc->line_to_show;
                if (doc->ops->goto_node(window, nullptr, found))
                    doc->line_to_show = line;
                redisplay_window(window, false);
                return;
            }
        }
        // The text is no page of this document; only a name with the hypertext file extension is
        // tried as a file.
        if (file_kind_from_ext(copy) != FILEKIND_QDX) {
            ref_lookup_not_available(window);
            return;
        }
        file = strdup(copy);
    }
    if (!file)
        return;
    open_in_window(window, file, node, 0, true, new_window ? OPEN_NEW_WINDOW : OPEN_THIS_WINDOW, false);
    free(file);
}

void open_popup(ViewerWindow *window, unsigned node, int screen_x, int screen_y)
{
    ViewerDocument *doc = vdoc_addref(window->document);
    // A window has one pop-up at a time, so the old one goes before its successor is made.
    if (window->popup)
        destroy_viewer_window(window->popup);
    ViewerWindow *popup = create_viewer_window(doc, true);
    if (!popup)
        return;
    popup->parent = window;
    // window->popup is set only after this succeeds, so it does not point to a pop-up destroyed
    // here.
    if (!doc->ops->goto_node(popup, nullptr, node)) {
        destroy_viewer_window(popup);
        return;
    }
    window->popup = popup;
    // Comes before the frame is computed, which needs the content size of the page just entered.
    redisplay_window(popup, false);
    GuiRect frame = {screen_x, screen_y,
                     std::max(1, popup->content_width + popup->margin_left + popup->margin_right),
                     std::max(1, popup->content_height + popup->margin_top + popup->margin_bottom)};
    frame = keep_on_screen(frame, gui_work_area());
    gui_window_place(popup->frame, &frame);
    layout_child_windows(popup);
    // Shown last, so that it appears at its final place and size.
    show_window(popup);
}
