/*
 * Holds the script shared by the HTML pages as one constant string, joined from adjacent raw
 * literals, and hands it out through a single function. When a page loads the script, it picks a
 * language from the query, then the browser, then "en", and sets it on the root element; the other
 * functions wait to be called. Lines and boxes both pass through lumora_prepare, which measures
 * the character cell once, caches it in xraster and yraster, and turns cells into pixels: with
 * 8-pixel cells, offset 10 and width -3 give a canvas 24 pixels wide at 48px. Fill numbers index
 * lumora_patterns directly, so its order matters.
 */
#include "converters/html_script.h"

namespace {

// The pages call these functions from their links and from a script inside each canvas, so
// their names and arguments are part of the HTML the writer makes. The text is ASCII: it is
// served as UTF-8 whatever the pages' own character set.
constexpr char script_text[] =
    R"js("use strict;";

/* The fill patterns of boxes by their number, 16 x 16 pixels each; 8 is the solid fill. */
var lumora_patterns = [
)js"
    // The fill patterns, as scripts/gen_fill_patterns.py prints them from their table.
    R"js(  /*  0 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD//wAA//8AAP//AAD//wAA//8AAP//AAD//wAA//8AAP//AAD//wAA//8AAP//AAD//wAA//8AAP//AAD//wAA",
  /*  1 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wB3dwAA//8AAN3dAAD//wAAd3cAAP//AADd3QAA//8AAHd3AAD//wAA3d0AAP//AAB3dwAA//8AAN3dAAD//wAA",
  /*  2 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wCqqgAA//8AAKqqAAD//wAAqqoAAP//AACqqgAA//8AAKqqAAD//wAAqqoAAP//AACqqgAA//8AAKqqAAD//wAA",
  /*  3 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wCqqgAAd3cAAKqqAADd3QAAqqoAAHd3AACqqgAA3d0AAKqqAAB3dwAAqqoAAN3dAACqqgAAd3cAAKqqAADd3QAA",
  /*  4 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wBVVQAAqqoAAFVVAACqqgAAVVUAAKqqAABVVQAAqqoAAFVVAACqqgAAVVUAAKqqAABVVQAAqqoAAFVVAACqqgAA",
  /*  5 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wAREQAAqqoAAEREAACqqgAAEREAAKqqAABERAAAqqoAABERAACqqgAAREQAAKqqAAAREQAAqqoAAEREAACqqgAA",
  /*  6 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wAAAAAAqqoAAAAAAACqqgAAAAAAAKqqAAAAAAAAqqoAAAAAAACqqgAAAAAAAKqqAAAAAAAAqqoAAAAAAACqqgAA",
  /*  7 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wAAAAAAIiIAAAAAAACIiAAAAAAAACIiAAAAAAAAiIgAAAAAAAAiIgAAAAAAAIiIAAAAAAAAIiIAAAAAAACIiAAA",
  /*  8 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
  /*  9 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wDv7wAA7+8AAO/vAAAAAAAA/v4AAP7+AAD+/gAAAAAAAO/vAADv7wAA7+8AAAAAAAD+/gAA/v4AAP7+AAAAAAAA",
  /* 10 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD39wAA7+8AANfXAAC7uwAAfX0AAP7+AAD9/QAA+/sAAPf3AADv7wAA19cAALu7AAB9fQAA/v4AAP39AAD7+wAA",
  /* 11 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wC+vgAAf38AAP//AAD//wAA6+sAAPf3AAD//wAA//8AAL6+AAB/fwAA//8AAP//AADr6wAA9/cAAP//AAD//wAA",
  /* 12 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wBfXwAAqqoAAPv7AAD7+wAA9fUAAKqqAAC/vwAAv78AAF9fAACqqgAA+/sAAPv7AAD19QAAqqoAAL+/AAC/vwAA",
  /* 13 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD7+wAA//8AAL+/AADf3wAA7+8AAP//AAD+/gAA/f0AAPv7AAD//wAAv78AAN/fAADv7wAA//8AAP7+AAD9/QAA",
  /* 14 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD/+QAAM88AAHJOAAB+fgAA5+cAAOTkAACcnAAAn5kAAP/5AAAzzwAAck4AAH5+AADn5wAA5OQAAJycAACfmQAA",
  /* 15 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD//wAA//4AAP//AAD3/wAA//8AAP/fAAD//wAA//8AAP//AAD//gAA//8AAPf/AAD//wAA/98AAP//AAD//wAA",
  /* 16 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wBwcAAAOTkAAJOTAAAHBwAADg4AAJycAADJyQAA4OAAAHBwAAA5OQAAk5MAAAcHAAAODgAAnJwAAMnJAADg4AAA",
  /* 17 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD//wAA7u4AAH19AAC7uwAA19cAAO7uAAD//wAAqqoAAP//AADu7gAAfX0AALu7AADX1wAA7u4AAP//AACqqgAA",
  /* 18 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD//wAA7e4AAP//AADv7wAA//8AAKqqAAD//wAA7+8AAP//AADu7gAA//8AAO/vAAD//wAAqqoAAP//AADv7wAA",
  /* 19 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wAODgAADg4AAG5uAAAREQAA4OAAAODgAADm5gAAEREAAA4OAAAODgAAbm4AABERAADg4AAA4OAAAObmAAAREQAA",
  /* 20 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wA4OAAA19cAAO/vAADv7wAAg4MAAH19AAD+/gAA/v4AADg4AADX1wAA7+8AAO/vAACDgwAAfX0AAP7+AAD+/gAA",
  /* 21 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD+/gAA/v4AAH9/AACfnwAA5+cAANvbAAC9vQAAfn4AAP7+AAD+/gAAf38AAJ+fAADn5wAA29sAAL29AAB+fgAA",
  /* 22 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wAPDwAADw8AAA8PAAAPDwAA8PAAAPDwAADw8AAA8PAAAA8PAAAPDwAADw8AAA8PAADw8AAA8PAAAPDwAADw8AAA",
  /* 23 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wDHxwAAg4MAAAEBAAAAAAAAAQEAAIODAADHxwAA7+8AAMfHAACDgwAAAQEAAAAAAAABAQAAg4MAAMfHAADv7wAA",
  /* 24 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wAAAAAAu7sAAN3dAADu7gAAAAAAAN3dAAC7uwAAd3cAAAAAAAC7uwAA3d0AAO7uAAAAAAAA3d0AALu7AAB3dwAA",
  /* 25 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD+/gAA/f0AAPv7AAD39wAA7+8AAN/fAAC/vwAAf38AAP7+AAD9/QAA+/sAAPf3AADv7wAA398AAL+/AAB/fwAA",
  /* 26 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wDz8wAA5+cAAM/PAACfnwAAPz8AAH5+AAD8/AAA+fkAAPPzAADn5wAAz88AAJ+fAAA/PwAAfn4AAPz8AAD5+QAA",
  /* 27 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wDb2wAA5+cAAOfnAADb2wAAvb0AAH5+AAB+fgAAvb0AANvbAADn5wAA5+cAANvbAAC9vQAAfn4AAH5+AAC9vQAA",
  /* 28 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD+/gAA/v4AAP7+AAD+/gAA/v4AAP7+AAD+/gAA/v4AAP7+AAD+/gAA/v4AAP7+AAD+/gAA/v4AAP7+AAD+/gAA",
  /* 29 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD//wAA//8AAP//AAD//wAA//8AAP//AAD//wAAAAAAAP//AAD//wAA//8AAP//AAD//wAA//8AAP//AAAAAAAA",
  /* 30 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD+/gAA/v4AAP7+AAD+/gAA/v4AAP7+AAD+/gAAAAAAAP7+AAD+/gAA/v4AAP7+AAD+/gAA/v4AAP7+AAAAAAAA",
  /* 31 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD//gAA//0AAP/7AAD/9wAA/+8AAP/fAAD/vwAA/38AAP7/AAD9/wAA+/8AAPf/AADv/wAA3/8AAL//AAB//wAA",
  /* 32 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wB//AAA//gAAP/xAAD/4wAA/8cAAP+PAAD/HwAA/j8AAPx/AAD4/wAA8f8AAOP/AADH/wAAj/8AAB//AAA//gAA",
  /* 33 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wB//gAAv/0AAN/7AADv9wAA9+8AAPvfAAD9vwAA/n8AAP5/AAD9vwAA+98AAPfvAADv9wAA3/sAAL/9AAB//gAA",
  /* 34 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD//gAA//4AAP/+AAD//gAA//4AAP/+AAD//gAA//4AAP/+AAD//gAA//4AAP/+AAD//gAA//4AAP/+AAD//gAA",
  /* 35 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD//wAA//8AAP//AAD//wAA//8AAP//AAD//wAA//8AAP//AAD//wAA//8AAP//AAD//wAA//8AAP//AAAAAAAA",
  /* 36 */ "data:image/bmp;base64,Qk1+AAAAAAAAAD4AAAAoAAAAEAAAABAAAAABAAEAAAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP///wD+/gAA/v4AAP7+AAD+/gAA/v4AAP7+AAD+/gAAAAAAAP7+AAD+/gAA/v4AAP7+AAD+/gAA/v4AAP7+AAAAAAAA"
)js"
    R"js(];

function lumora_element(id) {
  if (typeof document === "undefined" || !document.getElementById)
    return null;
  return document.getElementById(id);
}

/* The style sheet hides what is not shown, so an element without a display of its own is hidden. */
function lumora_is_hidden(element) {
  var display = element.style.display;
  return !display || display === "none";
}

function showPopup(id) {
  var element = lumora_element(id + "_content");
  if (element)
    element.style.display = lumora_is_hidden(element) ? "block" : "none";
}

function hidePopup(id) {
  var element = lumora_element(id + "_content");
  if (element)
    element.style.display = "none";
}

function hideInfo() {
  hidePopup("qdx_info");
}

function hideXrefs() {
  hidePopup("qdx_xrefs");
}

/* The two dropdowns share one place below the toolbar: opening one closes the other. */
function lumora_toggle_dropdown(id) {
  var element = lumora_element(id + "_content");
  if (element)
    element.style.display = lumora_is_hidden(element) ? "inline-block" : "none";
}

function showInfo() {
  hideXrefs();
  lumora_toggle_dropdown("qdx_info");
}

function showXrefs() {
  hideInfo();
  lumora_toggle_dropdown("qdx_xrefs");
}

/* null for text that is no valid percent-encoding, which names nothing. */
function lumora_decode(text) {
  try {
    return decodeURIComponent(text.replace(/\+/g, " "));
  } catch (e) {
    return null;
  }
}

function getQueryVariable(variable) {
  var query = "";
  if (typeof window !== "undefined" && window.location && window.location.search)
    query = String(window.location.search);
  if (query.charAt(0) === "?")
    query = query.substring(1);
  var pairs = query.split("&");
  for (var i = 0; i < pairs.length; i++) {
    var at = pairs[i].indexOf("=");
    var name = at < 0 ? pairs[i] : pairs[i].substring(0, at);
    if (lumora_decode(name) === variable) {
      var value = at < 0 ? "" : lumora_decode(pairs[i].substring(at + 1));
      return value === null ? "" : value;
    }
  }
  return "";
}

var lang = "en";
var lumora_languages = ["en", "de"];

function lumora_primary_subtag(tag) {
  return String(tag).split(/[-_]/)[0].toLowerCase();
}

function lumora_is_supported(tag) {
  for (var i = 0; i < lumora_languages.length; i++)
    if (lumora_languages[i] === tag)
      return true;
  return false;
}

function lumora_select_language() {
  /* The query may name a language the pages have no texts for: the reader asked for it. What
     is not a plain subtag names no language at all and is passed over. */
  var wanted = lumora_primary_subtag(getQueryVariable("lang"));
  if (/^[a-z]{1,8}$/.test(wanted))
    return wanted;
  var browser = typeof navigator !== "undefined" && navigator ? navigator : {};
  var list = browser.languages;
  if (list && list.length) {
    for (var i = 0; i < list.length; i++) {
      var primary = lumora_primary_subtag(list[i]);
      if (lumora_is_supported(primary))
        return primary;
    }
  }
  var whole = browser.language || browser.userLanguage;
  if (whole && lumora_is_supported(whole))
    return whole;
  return "en";
}

function lumora_set_language(language) {
  var root = typeof document !== "undefined" ? document.documentElement : null;
  if (!root || !root.setAttribute)
    return;
  root.setAttribute("lang", language);
  /* A page parsed as XML without the attribute needs it in its namespace to count as xml:lang;
     one parsed as HTML (upper-case tag names) keeps it as a plain attribute, as it was written. */
  if (root.tagName === "html" && root.setAttributeNS && root.hasAttribute &&
      !root.hasAttribute("xml:lang"))
    root.setAttributeNS("http://www.w3.org/XML/1998/namespace", "xml:lang", language);
  else
    root.setAttribute("xml:lang", language);
}

try {
  lang = lumora_select_language();
  lumora_set_language(lang);
} catch (e) {
  /* A browser without these interfaces keeps the page's own language. */
}

/* The character cell of the page text in pixels; 0 until measured. */
var xraster = 0;
var yraster = 0;

function lumora_new_element(name) {
  if (document.createElementNS)
    return document.createElementNS("http://www.w3.org/1999/xhtml", name);
  return document.createElement(name);
}

function getRaster() {
  if (xraster > 0 && yraster > 0)
    return;
  var body = typeof document !== "undefined" ? document.body : null;
  if (!body)
    return;
  var probe = lumora_new_element("pre");
  /* Taken out of the flow, the element is as wide as its one character, not as the page. */
  probe.style.position = "absolute";
  probe.style.visibility = "hidden";
  probe.style.left = "0";
  probe.style.top = "0";
  probe.style.margin = "0";
  probe.style.padding = "0";
  probe.style.border = "0";
  probe.appendChild(document.createTextNode("x"));
  body.appendChild(probe);
  var width = probe.offsetWidth, height = probe.offsetHeight;
  if (probe.getBoundingClientRect) {
    var box = probe.getBoundingClientRect();
    width = box.width;
    height = box.height;
  }
  body.removeChild(probe);
  /* A page that is not laid out (hidden, still loading) measures nothing: try again next time. */
  if (width > 0 && height > 0) {
    xraster = width;
    yraster = height;
  }
}

function lumora_number(value) {
  value = Number(value);
  return isFinite(value) ? value : 0;
}

/* Whole pixels, at least one so that a line without extent still shows, and never a canvas so
   large that the browser refuses it. */
function lumora_pixels(extent) {
  var pixels = Math.round(Math.abs(extent));
  if (!(pixels >= 1))
    return 1;
  return pixels > 32767 ? 32767 : pixels;
}

function lumora_text_color(element) {
  if (typeof window !== "undefined" && window.getComputedStyle) {
    var style = window.getComputedStyle(element, null);
    if (style && style.color)
      return style.color;
  }
  return "#000000";
}

/* Sizes and places the canvas of a line or a box, and readies its drawing context; null when
   the page has no such canvas or the browser cannot draw on it. */
function lumora_prepare(id, xoffset, width, height) {
  var canvas = lumora_element(id);
  if (!canvas || !canvas.getContext)
    return null;
  getRaster();
  var cell_width = xraster > 0 ? xraster : 8;
  var cell_height = (yraster > 0 ? yraster : 16) + 0.05;
  width = lumora_number(width);
  height = lumora_number(height);
  var left = lumora_number(xoffset) - 1;
  if (width < 0)
    left += width;
  var geometry = {
    width: lumora_pixels(width * cell_width),
    height: lumora_pixels(height * cell_height),
    right_to_left: width < 0,
    bottom_up: height < 0,
    ctx: null
  };
  canvas.width = geometry.width;
  canvas.height = geometry.height;
  canvas.style.left = Math.round(left * cell_width) + "px";
  var ctx = canvas.getContext("2d");
  if (!ctx)
    return null;
  ctx.imageSmoothingEnabled = false;
  ctx.shadowColor = "rgba(0,0,0,0)";
  ctx.shadowBlur = 0;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = 0;
  ctx.lineWidth = 1;
  ctx.strokeStyle = lumora_text_color(canvas);
  geometry.ctx = ctx;
  return geometry;
}

/* Dash and gap lengths by line style; 1, and any style not listed, is solid. */
var lumora_line_dashes = [
  [],
  [],
  [12, 4],
  [2, 6, 2, 6],
  [8, 3, 2, 3],
  [8, 8],
  [4, 3, 2, 2, 1, 3, 1, 0],
  [1, 1]
];

function drawLine(id, xoffset, width, height, begarrow, endarrow, linestyle) {
  var geometry = lumora_prepare(id, xoffset, width, height);
  if (!geometry)
    return;
  var ctx = geometry.ctx;
  /* Through the middle of the first and the last pixel, so that a 1-pixel line stays sharp. */
  var x0 = 0.5, x1 = geometry.width - 0.5, y0 = 0.5, y1 = geometry.height - 0.5;
  if (geometry.right_to_left) {
    x0 = x1;
    x1 = 0.5;
  }
  if (geometry.bottom_up) {
    y0 = y1;
    y1 = 0.5;
  }
  var dashes = lumora_line_dashes[lumora_number(linestyle)];
  if (ctx.setLineDash)
    ctx.setLineDash(dashes || []);
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.stroke();
}

function roundedBox(ctx, width, height) {
  var radius = Math.min(15, width / 2, height / 2);
  if (!(radius > 0))
    radius = 0;
  ctx.beginPath();
  ctx.moveTo(radius, 0);
  ctx.arcTo(width, 0, width, height, radius);
  ctx.arcTo(width, height, 0, height, radius);
  ctx.arcTo(0, height, 0, 0, radius);
  ctx.arcTo(0, 0, width, 0, radius);
  ctx.closePath();
}

/* The outline runs through the middle of the border pixels, as a line does; a solid fill without
   an outline covers whole pixels instead. The path is made under a shifted origin, which is put
   back at once so that a fill pattern starts at a whole pixel. */
function lumora_box_path(geometry, rounded, inset) {
  var ctx = geometry.ctx;
  var shift = inset ? 0.5 : 0;
  var width = geometry.width - 2 * shift, height = geometry.height - 2 * shift;
  ctx.save();
  ctx.translate(shift, shift);
  if (rounded) {
    roundedBox(ctx, width, height);
  } else {
    ctx.beginPath();
    ctx.rect(0, 0, width, height);
  }
  ctx.restore();
}

function drawBox(id, xoffset, width, height, fillstyle, rounded) {
  var geometry = lumora_prepare(id, xoffset, width, height);
  if (!geometry)
    return;
  var ctx = geometry.ctx;
  var fill = lumora_number(fillstyle);
  if (fill === 8) {
    lumora_box_path(geometry, rounded, false);
    ctx.fill();
    return;
  }
  lumora_box_path(geometry, rounded, true);
  if (fill === 0) {
    ctx.stroke();
    return;
  }
  var pattern = fill === Math.floor(fill) && fill >= 1 && fill <= 36 ? lumora_patterns[fill] : null;
  if (!pattern) {
    ctx.fill();
    ctx.stroke();
    return;
  }
  if (typeof Image === "undefined") {
    ctx.stroke();
    return;
  }
  var image = new Image();
  image.onload = function () {
    var repeated = null;
    try {
      repeated = ctx.createPattern(image, "repeat");
    } catch (e) {
      repeated = null;
    }
    lumora_box_path(geometry, rounded, true);
    if (repeated) {
      ctx.fillStyle = repeated;
      ctx.fill();
    }
    ctx.stroke();
  };
  /* A browser that cannot show the pattern still shows the box. */
  image.onerror = function () {
    lumora_box_path(geometry, rounded, true);
    ctx.stroke();
  };
  image.src = pattern;
}

function lumora_confirm(title, cmd) {
  var text = (title === undefined || title === null ? "" : String(title)) + " " +
             (cmd === undefined || cmd === null ? "" : String(cmd));
  if (typeof window !== "undefined" && window.confirm)
    window.confirm(text);
}

/* Pages never run commands: a command link only tells what it would start. Nothing is returned,
   since a javascript: link that gives a value replaces the page with it. */
function execSystem(title, cmd) {
  lumora_confirm(title, cmd);
}

function execRx(title, cmd) {
  lumora_confirm(title, cmd);
}

function execRxs(title, cmd) {
  lumora_confirm(title, cmd);
}
)js";

}  // namespace

// Returns a pointer to the constant array itself, so the text stays valid for the whole run, is
// the same on each call, and must be neither freed nor written to. It ends with a zero byte and
// has none inside, so strlen gives its full length. The compiler joins the literals with nothing
// between them: the line break that ends one piece is what separates it from the next, and the
// characters that close a raw literal must not appear within the script, or the string would end
// there.
const char *html_script_text(void) { return script_text; }
