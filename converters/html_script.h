// The script _lumora.js of the HTML pages: pop-ups and dropdowns, the page language, lines and
// boxes drawn on canvases, and the fill patterns of the boxes.
#pragma once

// A constant: safe anywhere.

// The whole script, without the generated-by comment that the page head writes before it. The
// text is static: never freed.
const char *html_script_text(void);
