/*
 * Fills in a complete set of colours, then appends CSS rules to a string buffer in a fixed order:
 * body, links, text attributes, toolbar, layers and graphics. A rule is opened with its selector,
 * given its declarations and closed, with short helpers for the rules that hold one declaration.
 * Both public functions pass their colours through complete_colors first, so the rule writers
 * print the texts without testing for NULL. Nothing is kept between calls: the colours come in by
 * pointer and the text goes out through the buffer.
 */
#include "converters/html_style.h"

#include <cstdarg>

#include "foundation/config.h"

namespace {

// The defaults of the Colors keys (foundation/config.cpp): what a key without a value means.
const HtmlColors default_colors = {
    "#ffffff", "#000000", "#0000ff", "#00ff00", "#ff0000", "#ff00ff",
    "#ff00ff", "#ff00ff", "#ff0000", "#ff0000", "#cccccc", 9,
};

// Only NULL counts as missing. An empty string is kept and gives a declaration without a value,
// which browsers ignore.
const char *or_default(const char *value, const char *fallback) { return value ? value : fallback; }

// A copy of colors with every missing text replaced, so that the rules below never print NULL.
HtmlColors complete_colors(const HtmlColors *colors)
{
    // Without a struct the link effect is the default as well: 9 is 0x01 + 0x08, bold and
    // underlined.
    if (!colors)
        return default_colors;
    // The copy is shallow: its pointers still lead to the caller's texts or to literals, so
    // nothing is freed here and the result lives no longer than those texts. link_effect is taken
    // as it is, since 0 is a valid value meaning no effect.
    HtmlColors c = *colors;
    c.background = or_default(c.background, default_colors.background);
    c.text = or_default(c.text, default_colors.text);
    c.link = or_default(c.link, default_colors.link);
    c.popup = or_default(c.popup, default_colors.popup);
    c.xref = or_default(c.xref, default_colors.xref);
    c.system = or_default(c.system, default_colors.system);
    c.rx = or_default(c.rx, default_colors.rx);
    c.rxs = or_default(c.rxs, default_colors.rxs);
    c.quit = or_default(c.quit, default_colors.quit);
    c.close = or_default(c.close, default_colors.close);
    c.ghosted = or_default(c.ghosted, default_colors.ghosted);
    return c;
}

// A rule starts with its comment line (none for NULL) and its selector line.
void open_rule(StrBuf *out, const char *comment, const char *selector)
{
    // The text lands between comment marks, so it must not hold a closing mark itself.
    if (comment)
        strbuf_printf(out, "/* %s */\n", comment);
    // The brace stays open until close_rule; each open_rule needs its own close_rule, or the
    // following rules would be swallowed by this one.
    strbuf_printf(out, "%s {\n", selector);
}

void close_rule(StrBuf *out) { strbuf_append(out, "}\n"); }

// One declaration line; the spacing inside is the caller's, as every rule has its own.
void declare(StrBuf *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The indent and the closing semicolon are added here, so callers leave them out: "color: %s" with
// "#0000ff" becomes an indented "color: #0000ff;". The text is a printf format, so a literal
// percent sign has to be doubled.
void declare(StrBuf *out, const char *format, ...)
{
    strbuf_append(out, "  ");
    va_list args;
    va_start(args, format);
    strbuf_vprintf(out, format, args);
    va_end(args);
    strbuf_append(out, ";\n");
}

// An outline is drawn as the text in the background colour with a shadow on all four sides.
void declare_outline(StrBuf *out, const char *color)
{
    // Each shadow is moved one pixel towards a corner and has no blur, which together gives a
    // one-pixel rim. The format has one %s per shadow, hence the colour four times.
    declare(out, "text-shadow: -1px -1px 0 %s, 1px -1px 0 %s, -1px 1px 0 %s, 1px 1px 0 %s", color,
            color, color, color);
}

// Shared by the body, the toolbar and the floating layers. The layers need a background of their
// own, or the page beneath would show through their text.
void declare_box_colors(StrBuf *out, const HtmlColors *c)
{
    declare(out, "background-color: %s", c->background);
    declare(out, "color: %s", c->text);
}

void declare_box_shadow(StrBuf *out) { declare(out, "box-shadow: 0px 8px 16px 0px rgba(0,0,0,0.2)"); }

// A link of one target kind: its colour and no other change.
void link_rule(StrBuf *out, const char *comment, const char *cls, const char *color)
{
    // The class gives this selector more weight than the plain link selector, so its colour wins,
    // while the underline, italic, bold and outline set by internal_link_rule still apply to these
    // links.
    strbuf_printf(out, "/* %s */\n", comment);
    strbuf_printf(out, "a:link.%s, a:visited.%s {\n", cls, cls);
    declare(out, "color: %s", color);
    close_rule(out);
}

// A class rule of one declaration.
void class_rule(StrBuf *out, const char *comment, const char *cls, const char *declaration)
{
    // cls comes without its dot here, whereas open_rule takes a finished selector. The declaration
    // is passed as an argument and not as a format, so percent signs in it would be printed as
    // they stand.
    strbuf_printf(out, "/* %s */\n.%s {\n", comment, cls);
    declare(out, "%s", declaration);
    close_rule(out);
}

void internal_link_rule(StrBuf *out, const HtmlColors *c)
{
    // The effects are independent bits. With 9 the rule gets underline and bold; with 0x10 it gets
    // the outline alone.
    const int effect = c->link_effect;
    open_rule(out, "style used to display links to internal nodes", "a:link, a:visited");
    // An outlined link swaps its colours: the letters take the background colour and the link
    // colour moves to the shadow around them. With 0x10 and the defaults that is #ffffff letters
    // in a #0000ff rim.
    declare(out, "color: %s", (effect & HTML_LINK_OUTLINED) ? c->background : c->link);
    if (effect & HTML_LINK_UNDERLINED)
        declare(out, "text-decoration: underline");
    if (effect & HTML_LINK_OUTLINED)
        declare_outline(out, c->link);
    if (effect & HTML_LINK_ITALIC)
        declare(out, "font-style: italic");
    if (effect & HTML_LINK_BOLD)
        declare(out, "font-weight: bold");
    close_rule(out);
}

void link_rules(StrBuf *out, const HtmlColors *c)
{
    // This general rule matches links of all kinds; the class rules after it override only what
    // differs.
    internal_link_rule(out, c);

    strbuf_append(out, "/* style used to display links to popup nodes */\n"
                       "a:link.lumora_popup, a:visited.lumora_popup {\n");
    declare(out, "color: %s", c->popup);
    // Cancels the underline that the general link rule may have set. This second declaration is
    // why the rule is not made with link_rule.
    declare(out, "text-decoration: none");
    close_rule(out);

    link_rule(out, "style used to display links to external pages", "lumora_xref", c->xref);
    link_rule(out, "style used to display links to system commands", "lumora_system", c->system);
    link_rule(out, "style used to display links to rx commands", "lumora_rx", c->rx);
    link_rule(out, "style used to display links to rxs commands", "lumora_rxs", c->rxs);
    link_rule(out, "style used to display links to 'quit'", "lumora_quit", c->quit);
    link_rule(out, "style used to display links to 'close'", "lumora_close", c->close);
    // The one link colour that is fixed here and does not come from the settings.
    link_rule(out, "style used to display links to illegal pages", "lumora_error", "#ff0000");
}

void attribute_rules(StrBuf *out, const HtmlColors *c)
{
    open_rule(out, "style used to display outlined text @{O}", ".lumora_attr_outlined");
    // The same swap as for outlined links, with the text colour as the rim.
    declare(out, "color: %s", c->background);
    declare_outline(out, c->text);
    close_rule(out);

    class_rule(out, "style used to display italic text @{I}", "lumora_attr_italic",
               "font-style: italic");
    class_rule(out, "style used to display bold text @{B}", "lumora_attr_bold",
               "font-weight: bold");
    class_rule(out, "style used to display underlined text @{U}", "lumora_attr_underlined",
               "text-decoration: underline");

    open_rule(out, "style used to display shadowed text @{S}", ".lumora_attr_shadowed");
    // A single shadow, one pixel right and down; the letters keep the colour they inherit.
    declare(out, "text-shadow: 1px 1px 0 %s", c->text);
    close_rule(out);

    open_rule(out, "style used to display ghosted text @{G}", ".lumora_attr_light");
    declare(out, "color: %s", c->ghosted);
    close_rule(out);
}

void toolbar_rules(StrBuf *out, const HtmlColors *c)
{
    // Removes bullets and spacing, and the li rule below floats the items left, so that list items
    // stand side by side. Both select by element and not by class, so they reach each list of a
    // page.
    open_rule(out, NULL, "ul");
    declare(out, "list-style-type: none");
    declare(out, "margin: 0");
    declare(out, "padding: 0");
    close_rule(out);

    open_rule(out, "style used for the navigation toolbar", ".lumora_nav_toolbar");
    declare(out, "position:fixed");
    declare(out, "top:0");
    // The doubled sign passes through the printf format of declare and comes out as width:100%.
    declare(out, "width:100%%");
    declare(out, "height:28px");
    declare(out, "overflow:hidden");
    // The layers are numbered across several functions: graphics -1, regular pages 2, toolbar and
    // pop-up pages 3, pop-ups inside a page 4, the two toolbar dropdowns 5. A new layer has to fit
    // into this order.
    declare(out, "z-index:3");
    declare(out, "margin:0");
    declare(out, "padding:0");
    declare_box_colors(out, c);
    close_rule(out);

    open_rule(out, "style used for images in the navigation toolbar", ".lumora_nav_img");
    declare(out, "display:block");
    declare(out, "border:0");
    declare(out, "width:40px");
    close_rule(out);

    open_rule(out, "style used for disabled images in the navigation toolbar",
              ".lumora_nav_img_disabled");
    declare(out, "display:block");
    declare(out, "border:0");
    declare(out, "width:40px");
    declare(out, "opacity: 0.4");
    // Appended directly, since declare would put a semicolon behind the comment.
    strbuf_append(out, "  /* filter: alpha(opacity=40); For IE8 and earlier */\n");
    close_rule(out);

    open_rule(out, NULL, "li");
    declare(out, "float: left");
    close_rule(out);
}

// The pop-up pages and the two dropdowns float above the page in the page's own colours.
void layer_rules(StrBuf *out, const HtmlColors *c)
{
    class_rule(out, "style used for the body of regular nodes", "lumora_node", "z-index:2");

    open_rule(out, "style used for the body of popup nodes", ".lumora_pnode");
    declare_box_colors(out, c);
    declare(out, "z-index:3");
    declare_box_shadow(out);
    close_rule(out);

    open_rule(out, "style used for the body of popup nodes", ".lumora_dropdown_pnode");
    declare_box_colors(out, c);
    declare(out, "z-index:4");
    declare_box_shadow(out);
    declare(out, "border: solid 1px");
    // Hidden at first; the hover rule at the end of this function shows it.
    declare(out, "display:none");
    declare(out, "position:relative");
    declare(out, "padding: 3px 6px");
    close_rule(out);

    open_rule(out, "style used for the body of the file info", ".lumora_dropdown_info");
    declare_box_colors(out, c);
    declare(out, "z-index:5");
    declare_box_shadow(out);
    declare(out, "border: solid 1px");
    declare(out, "display:none");
    declare(out, "position:fixed");
    // The toolbar is fixed at the top and 28px high, so 34px leaves a gap of 6px below it.
    // Changing that height means changing both dropdowns.
    declare(out, "top: 34px");
    declare(out, "padding: 3px 6px");
    close_rule(out);

    open_rule(out, "style used for the body of the cross references dropdown",
              ".lumora_dropdown_xrefs");
    declare_box_colors(out, c);
    declare(out, "z-index:5");
    declare_box_shadow(out);
    declare(out, "border: solid 1px");
    declare(out, "display:none");
    // Two declarations in one call: the semicolon between them is written out, the last one is
    // added by declare.
    declare(out, "position:fixed;left:200px");
    declare(out, "top: 34px");
    declare(out, "padding: 3px 6px");
    close_rule(out);

    open_rule(out, "style used for error messages", ".lumora_error_note");
    close_rule(out);

    open_rule(out, "style used for the outer element of popups", ".lumora_dropdown");
    declare(out, "position:relative");
    declare(out, "display:inline");
    close_rule(out);

    // Matches only a pop-up nested inside the hovered element. Its two classes and the hover state
    // outweigh the single class that sets display:none, so it wins wherever it stands.
    open_rule(out, NULL, ".lumora_dropdown:hover .lumora_dropdown_pnode");
    declare(out, "display:block");
    close_rule(out);
}

// Graphics lie behind the text (z-index -1), so that a box never hides the words inside it.
void graphics_rules(StrBuf *out)
{
    open_rule(out, "style used for @line and @box elements", ".lumora_graphics");
    declare(out, "margin: 0");
    // Takes the drawing out of the text flow, so that it uses up no room between the words.
    declare(out, "position: absolute");
    declare(out, "display: inline");
    declare(out, "z-index:-1");
    close_rule(out);

    open_rule(out, "style used for @image elements", ".lumora_image");
    declare(out, "margin: 0");
    declare(out, "z-index:-1");
    close_rule(out);

    open_rule(out, "style used for @limage elements", ".lumora_limage");
    declare(out, "margin: 0");
    declare(out, "border: 0");
    declare(out, "padding: 0");
    declare(out, "z-index:-1");
    close_rule(out);
}

}  // namespace

void html_colors_from_config(HtmlColors *out)
{
    if (!out)
        return;
    // The values are matched to the fields by position. All the texts have the same type, so a
    // swapped pair would compile and only show as wrong colours.
    HtmlColors loaded = {
        config.color_background, config.color_text, config.color_link, config.color_popup,
        config.color_xref,       config.color_system, config.color_rx,  config.color_rxs,
        config.color_quit,       config.color_close, config.color_ghosted, config.link_effect,
    };
    *out = complete_colors(&loaded);
}

void html_build_stylesheet(StrBuf *out, const HtmlColors *colors, const char *program,
                           const char *version)
{
    if (!out)
        return;
    // Completed here again, because a caller may have filled the struct without
    // html_colors_from_config.
    const HtmlColors c = complete_colors(colors);
    strbuf_printf(out, "/* This file was automatically generated by %s version %s */\n\n",
                  program ? program : "", version ? version : "");

    open_rule(out, NULL, "body");
    declare_box_colors(out, &c);
    close_rule(out);

    link_rules(out, &c);
    attribute_rules(out, &c);
    toolbar_rules(out, &c);
    layer_rules(out, &c);
    graphics_rules(out);
}
