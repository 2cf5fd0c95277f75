// Runs the pages' script (the file named by the first argument) in a made-up browser and checks
// what it does to the page: the language, the dropdowns and pop-ups, the size and place of the
// canvases and what is drawn on them. Prints one line per fault and exits 1 when there was one.
"use strict";

const fs = require("fs");
const vm = require("vm");

const script = fs.readFileSync(process.argv[2], "utf8");
let faults = 0;

function check(what, actual, expected) {
  const got = JSON.stringify(actual), wanted = JSON.stringify(expected);
  if (got !== wanted) {
    faults++;
    console.log(what + ": " + got + ", expected " + wanted);
  }
}

function fails(what, action) {
  try {
    action();
  } catch (e) {
    faults++;
    console.log(what + ": threw " + e);
  }
}

// Enough of an element for the script. Like a browser, an element in the flow is as wide as
// the page (1000 pixels); one taken out of it is as wide as its text, 8 pixels a character.
function element(page, tag, id) {
  return {
    tagName: tag, id: id, style: {display: ""}, attributes: {}, children: [], parentNode: null,
    appendChild(child) {
      this.children.push(child);
      child.parentNode = this;
      return child;
    },
    removeChild(child) {
      const at = this.children.indexOf(child);
      if (at < 0)
        throw new Error("removeChild of an element that is no child");
      this.children.splice(at, 1);
      child.parentNode = null;
      return child;
    },
    setAttribute(name, value) { this.attributes[name] = String(value); },
    hasAttribute(name) { return Object.prototype.hasOwnProperty.call(this.attributes, name); },
    setAttributeNS(space, name, value) { this.attributes["{" + space + "}" + name] = String(value); },
    getBoundingClientRect() { return page.measure(this); },
    get offsetWidth() { return Math.round(page.measure(this).width); },
    get offsetHeight() { return Math.round(page.measure(this).height); },
  };
}

// A 2D context that records what is drawn, with the points as they land on the canvas.
function context(canvas) {
  let shift = [0, 0];
  const saved = [];
  const at = (x, y) => [x + shift[0], y + shift[1]];
  return {
    fillStyle: "#000000", strokeStyle: "#000000", lineWidth: 1, dashes: [],
    save() { saved.push(shift.slice()); },
    restore() { if (saved.length) shift = saved.pop(); },
    translate(x, y) { shift = [shift[0] + x, shift[1] + y]; },
    setLineDash(d) { this.dashes = d.slice(); },
    beginPath() { canvas.ops.push("begin"); },
    closePath() { canvas.ops.push("close"); },
    moveTo(x, y) { canvas.ops.push(["move"].concat(at(x, y))); },
    lineTo(x, y) { canvas.ops.push(["line"].concat(at(x, y))); },
    arcTo(x1, y1, x2, y2, r) {
      if (r < 0)
        throw new Error("IndexSizeError: negative radius");
      canvas.ops.push(["arc"].concat(at(x1, y1), at(x2, y2), [r]));
    },
    rect(x, y, w, h) { canvas.ops.push(["rect"].concat(at(x, y), [w, h])); },
    createPattern(image, repeat) { return {pattern: image.src, repeat: repeat}; },
    fill() { canvas.ops.push(["fill", this.fillStyle]); },
    stroke() {
      canvas.ops.push(["stroke", this.strokeStyle, this.lineWidth, this.dashes,
                       this.shadowBlur || 0, this.shadowOffsetX || 0, this.shadowOffsetY || 0]);
    },
  };
}

function canvas(page, id, drawable) {
  const c = element(page, "canvas", id);
  c.width = 300;
  c.height = 150;
  c.ops = [];
  c.getContext = kind => (drawable && kind === "2d" ? context(c) : null);
  return c;
}

// A page with the elements named, loaded with the script. options: search (the URL's query),
// languages and language (the browser's), root (the html element's tag name, "HTML" as an
// HTML parser gives it), xmlLang (whether the page wrote xml:lang), laidOut (false: nothing
// has a size yet).
function load(options) {
  options = options || {};
  const page = {probes: 0, images: [], confirms: [], laidOut: options.laidOut !== false};
  page.measure = el => {
    if (!page.laidOut || el.parentNode !== page.body)
      return {width: 0, height: 0};
    const text = el.children.map(t => t.data || "").join("");
    const inFlow = el.style.position !== "absolute" && el.style.position !== "fixed";
    return {width: inFlow ? 1000 : 8 * text.length, height: 16 * text.split("\n").length};
  };
  page.body = element(page, "BODY");
  const bodyAppend = page.body.appendChild;
  page.body.appendChild = function (child) { page.probes++; return bodyAppend.call(this, child); };
  page.root = element(page, options.root || "HTML");
  if (options.xmlLang !== false)
    page.root.attributes["xml:lang"] = "en";
  page.root.attributes.lang = "en";
  page.elements = {};
  for (const id of options.elements || [])
    page.elements[id] = id.startsWith("lumora_gfx") ? canvas(page, id, true) : element(page, "SPAN", id);
  for (const id of options.flatCanvases || [])
    page.elements[id] = canvas(page, id, false);

  const document = {
    body: page.body,
    documentElement: page.root,
    getElementById: id => (Object.prototype.hasOwnProperty.call(page.elements, id) ? page.elements[id] : null),
    createElement: tag => element(page, tag.toUpperCase()),
    createElementNS: (space, tag) =>
      element(page, space === "http://www.w3.org/1999/xhtml" ? tag.toUpperCase() : "?" + tag),
    createTextNode: data => ({nodeType: 3, data: String(data)}),
  };
  class Image {
    constructor() { this.onload = null; this.onerror = null; this._src = ""; }
    set src(value) { this._src = value; page.images.push(this); }
    get src() { return this._src; }
  }
  const sandbox = {
    document: document,
    navigator: {languages: options.languages, language: options.language},
    location: {search: options.search || ""},
    Image: Image,
    confirm: text => { page.confirms.push(text); return true; },
    getComputedStyle: el => ({color: el.tagName === "canvas" ? "rgb(10, 20, 30)" : "rgb(0, 0, 0)"}),
  };
  sandbox.window = sandbox;
  page.global = vm.createContext(sandbox);
  fails("loading the script (" + JSON.stringify(options) + ")",
        () => vm.runInContext(script, page.global, {filename: "_lumora.js"}));
  page.run = (what, code) => {
    let result;
    fails(what, () => { result = vm.runInContext(code, page.global); });
    return result;
  };
  // The pattern images load when the test says so; fail: the browser could not decode them.
  page.loadImages = fail => {
    const pending = page.images.splice(0);
    for (const image of pending) {
      const handler = fail ? image.onerror : image.onload;
      if (handler)
        fails("an image's " + (fail ? "onerror" : "onload"), () => handler.call(image));
    }
  };
  return page;
}

function languages() {
  const cases = [
    // search, browser's languages, browser's language, the language chosen
    ["?lang=de-CH", ["en-US"], "en-US", "de"],
    ["?x=1&lang=fr_FR", ["de"], "de", "fr"],
    ["?lang=EN", ["de"], "de", "en"],
    ["", ["fr-FR", "de-DE", "en"], "fr-FR", "de"],
    ["", ["fr-FR", "it"], "de", "de"],
    ["", ["fr-FR"], "de-AT", "en"],
    ["", undefined, "de", "de"],
    ["", undefined, undefined, "en"],
    ["?lang=%ZZ", ["de"], "de", "de"],
    ["?lang=", ["de"], "de", "de"],
    ["?lang=%3Cb%3E", ["fr"], "fr", "en"],
  ];
  for (const [search, list, language, expected] of cases) {
    const page = load({search: search, languages: list, language: language});
    const what = "language for " + JSON.stringify([search, list, language]);
    check(what + ": lang", page.root.attributes.lang, expected);
    check(what + ": xml:lang", page.root.attributes["xml:lang"], expected);
    check(what + ": the variable lang", page.run("lang", "lang"), expected);
  }
  // Parsed as XML, a page without xml:lang gets the attribute in the XML namespace.
  const xml = load({root: "html", xmlLang: false, languages: ["de"]});
  check("xml:lang of an XML page", xml.root.attributes["{http://www.w3.org/XML/1998/namespace}xml:lang"], "de");
  check("no plain xml:lang on an XML page", xml.root.attributes["xml:lang"], undefined);
  const html = load({root: "HTML", xmlLang: false, languages: ["de"]});
  check("xml:lang of an HTML page without it", html.root.attributes["xml:lang"], "de");
}

function queryVariables() {
  const page = load({search: "?a=1&b=x%20y+z&c&d=%E4&a=2&e%5F1=ok"});
  const cases = [["a", "1"], ["b", "x y z"], ["c", ""], ["d", ""], ["e_1", "ok"], ["missing", ""]];
  for (const [name, value] of cases)
    check("getQueryVariable(" + name + ")", page.run(name, "getQueryVariable(" + JSON.stringify(name) + ")"), value);
  check("getQueryVariable without a query", load({}).run("empty", "getQueryVariable('a')"), "");
}

function dropdowns() {
  const page = load({elements: ["lumora_popup_3_content", "qdx_info_content", "qdx_xrefs_content"]});
  const popup = page.elements.lumora_popup_3_content.style;
  const info = page.elements.qdx_info_content.style, xrefs = page.elements.qdx_xrefs_content.style;
  const steps = [
    ["showPopup('lumora_popup_3')", () => popup.display, "block"],
    ["showPopup('lumora_popup_3')", () => popup.display, "none"],
    ["showPopup('lumora_popup_3')", () => popup.display, "block"],
    ["hidePopup('lumora_popup_3')", () => popup.display, "none"],
    ["hidePopup('lumora_popup_3')", () => popup.display, "none"],
    ["showInfo()", () => [info.display, xrefs.display], ["inline-block", "none"]],
    ["showXrefs()", () => [info.display, xrefs.display], ["none", "inline-block"]],
    ["showXrefs()", () => [info.display, xrefs.display], ["none", "none"]],
    ["showInfo()", () => [info.display, xrefs.display], ["inline-block", "none"]],
    ["showInfo()", () => [info.display, xrefs.display], ["none", "none"]],
    ["showXrefs(); hideXrefs()", () => xrefs.display, "none"],
    ["showInfo(); hideInfo()", () => info.display, "none"],
  ];
  for (const [code, state, expected] of steps) {
    page.run(code, code);
    check("after " + code, state(), expected);
  }
  // The page's own style may hide an element too ("none" written by the page).
  popup.display = "none";
  page.run("showPopup", "showPopup('lumora_popup_3')");
  check("showPopup of an element the page hid", popup.display, "block");
  const empty = load({});
  for (const code of ["showPopup('lumora_popup_9')", "hidePopup('x')", "showInfo()", "showXrefs()",
                      "hideInfo()", "hideXrefs()"])
    check(code + " on a page without the element", empty.run(code, code), undefined);
}

function ops(page, id) {
  return page.elements[id].ops;
}

function lines() {
  // xoffset, width, height; then the canvas's width, height and left, and the line's two ends.
  // A character is 8 x 16 pixels, a line drawn 16.05 pixels high.
  const cases = [
    [3, 10, 2, 80, 32, "16px", [0.5, 0.5], [79.5, 31.5]],
    [1, 0, 3, 1, 48, "0px", [0.5, 0.5], [0.5, 47.5]],
    [5, 5, 0, 40, 1, "32px", [0.5, 0.5], [39.5, 0.5]],
    [10, -4, 1, 32, 16, "40px", [31.5, 0.5], [0.5, 15.5]],
    [2, 3, -2, 24, 32, "8px", [0.5, 31.5], [23.5, 0.5]],
    [8, -3, -2, 24, 32, "32px", [23.5, 31.5], [0.5, 0.5]],
    [1, 0, 0, 1, 1, "0px", [0.5, 0.5], [0.5, 0.5]],
    [1, 1, 20, 8, 321, "0px", [0.5, 0.5], [7.5, 320.5]],
  ];
  for (const [x, w, h, width, height, left, from, to] of cases) {
    const page = load({elements: ["lumora_gfx_1"]});
    const call = "drawLine('lumora_gfx_1', " + [x, w, h].join(", ") + ", 0, 0, 1)";
    page.run(call, call);
    const c = page.elements.lumora_gfx_1;
    check(call + ": canvas", [c.width, c.height, c.style.left], [width, height, left]);
    check(call + ": drawn", c.ops, ["begin", ["move"].concat(from), ["line"].concat(to),
                                    ["stroke", "rgb(10, 20, 30)", 1, [], 0, 0, 0]]);
    check(call + ": the measuring element is gone", page.body.children.length, 0);
  }

  const styles = [
    [1, []], [2, [12, 4]], [3, [2, 6, 2, 6]], [4, [8, 3, 2, 3]], [5, [8, 8]],
    [6, [4, 3, 2, 2, 1, 3, 1, 0]], [7, [1, 1]], [0, []], [8, []], [-3, []], [2.5, []], ["'x'", []],
  ];
  for (const [style, dashes] of styles) {
    const page = load({elements: ["lumora_gfx_1"]});
    page.run("style " + style, "drawLine('lumora_gfx_1', 1, 4, 1, 0, 0, " + style + ")");
    const drawn = ops(page, "lumora_gfx_1");
    check("line style " + style, drawn.length ? drawn[drawn.length - 1][3] : "(nothing)", dashes);
  }

  // The character cell is measured once per page.
  const page = load({elements: ["lumora_gfx_1", "lumora_gfx_2"]});
  page.run("two lines", "drawLine('lumora_gfx_1', 1, 2, 1, 0, 0, 1); drawLine('lumora_gfx_2', 1, 2, 1, 0, 0, 1)");
  check("measurements for two lines", page.probes, 1);
  check("second line's canvas", page.elements.lumora_gfx_2.width, 16);

  // Before the page is laid out nothing can be measured; the line is drawn all the same, and a
  // later one measures again.
  const early = load({elements: ["lumora_gfx_1", "lumora_gfx_2"], laidOut: false});
  early.run("line before layout", "drawLine('lumora_gfx_1', 1, 2, 1, 0, 0, 1)");
  check("line before layout is drawn", ops(early, "lumora_gfx_1").length, 4);
  early.laidOut = true;
  early.run("line after layout", "drawLine('lumora_gfx_2', 1, 2, 1, 0, 0, 1)");
  check("line after layout", [early.probes, early.elements.lumora_gfx_2.width], [2, 16]);

  const missing = load({flatCanvases: ["lumora_gfx_3"], elements: ["lumora_gfx_4"]});
  for (const code of ["drawLine('lumora_gfx_1', 1, 2, 1, 0, 0, 1)", "drawLine('lumora_gfx_3', 1, 2, 1, 0, 0, 1)",
                      "drawLine('lumora_gfx_4')", "drawLine('lumora_gfx_4', 'a', {}, null, 0, 0, null)"])
    missing.run(code, code);
  check("a line of no numbers", [missing.elements.lumora_gfx_4.width, missing.elements.lumora_gfx_4.height,
                                 missing.elements.lumora_gfx_4.style.left], [1, 1, "-8px"]);
}

function boxes() {
  const outline = ["stroke", "rgb(10, 20, 30)", 1, [], 0, 0, 0];
  const cases = [
    // fill style, rounded, what is drawn at once
    [0, 0, ["begin", ["rect", 0.5, 0.5, 79, 31], outline]],
    [8, 0, ["begin", ["rect", 0, 0, 80, 32], ["fill", "#000000"]]],
    [37, 0, ["begin", ["rect", 0.5, 0.5, 79, 31], ["fill", "#000000"], outline]],
    [-1, 0, ["begin", ["rect", 0.5, 0.5, 79, 31], ["fill", "#000000"], outline]],
    [2.5, 0, ["begin", ["rect", 0.5, 0.5, 79, 31], ["fill", "#000000"], outline]],
    [0, 1, ["begin", ["move", 15.5, 0.5], ["arc", 79.5, 0.5, 79.5, 31.5, 15], ["arc", 79.5, 31.5, 0.5, 31.5, 15],
            ["arc", 0.5, 31.5, 0.5, 0.5, 15], ["arc", 0.5, 0.5, 79.5, 0.5, 15], "close", outline]],
  ];
  for (const [fill, rounded, drawn] of cases) {
    const page = load({elements: ["lumora_gfx_2"]});
    const call = "drawBox('lumora_gfx_2', 3, 10, 2, " + fill + ", " + rounded + ")";
    page.run(call, call);
    const c = page.elements.lumora_gfx_2;
    check(call + ": canvas", [c.width, c.height, c.style.left], [80, 32, "16px"]);
    check(call + ": drawn", c.ops, drawn);
    check(call + ": images", page.images.length, 0);
  }

  // The corner radius is 15 pixels, at most half the box's width and half its height.
  const radii = [[10, 2, 15], [2, 1, 7.5], [1, 4, 3.5], [0, 0, 0]];
  for (const [w, h, radius] of radii) {
    const page = load({elements: ["lumora_gfx_2"]});
    page.run("rounded", "drawBox('lumora_gfx_2', 1, " + w + ", " + h + ", 0, 1)");
    const arc = ops(page, "lumora_gfx_2").find(op => op[0] === "arc");
    check("radius of a rounded box " + w + " x " + h, arc ? arc[5] : "(no arc)", radius);
  }

  // A pattern fills the box once its image has loaded, then the outline is drawn.
  const patterns = load({elements: ["lumora_gfx_2"]}).run("patterns", "lumora_patterns");
  for (const fill of [1, 7, 9, 36]) {
    const page = load({elements: ["lumora_gfx_2"]});
    page.run("pattern " + fill, "drawBox('lumora_gfx_2', 3, 10, 2, " + fill + ", 0)");
    const c = page.elements.lumora_gfx_2;
    check("pattern " + fill + " before its image loaded", c.ops.filter(op => op[0] === "fill" || op[0] === "stroke"), []);
    check("pattern " + fill + " image", page.images.map(i => i.src), [patterns[fill]]);
    c.ops.length = 0;
    page.loadImages(false);
    check("pattern " + fill + " drawn", c.ops, ["begin", ["rect", 0.5, 0.5, 79, 31],
                                                 ["fill", {pattern: patterns[fill], repeat: "repeat"}], outline]);
  }
  const broken = load({elements: ["lumora_gfx_2"]});
  broken.run("broken pattern", "drawBox('lumora_gfx_2', 3, 10, 2, 4, 0)");
  broken.elements.lumora_gfx_2.ops.length = 0;
  broken.loadImages(true);
  check("a pattern that cannot be shown", broken.elements.lumora_gfx_2.ops,
        ["begin", ["rect", 0.5, 0.5, 79, 31], outline]);

  const missing = load({flatCanvases: ["lumora_gfx_3"]});
  for (const code of ["drawBox('lumora_gfx_1', 1, 2, 1, 3, 1)", "drawBox('lumora_gfx_3', 1, 2, 1, 3, 1)"])
    check(code, missing.run(code, code), undefined);
  check("images of missing boxes", missing.images.length, 0);
}

function commands() {
  const page = load({});
  for (const name of ["execSystem", "execRx", "execRxs"]) {
    const result = page.run(name, name + "('Start', 'ls -l')");
    check(name + " returns", result, undefined);
  }
  check("confirmation texts", page.confirms, ["Start ls -l", "Start ls -l", "Start ls -l"]);
}

function everything() {
  const page = load({});
  // Behind the generated-by comment that the page head writes.
  const body = script.replace(/^\/\*[^]*?\*\/\s*/, "");
  check("first statement", body.slice(0, 15), '"use strict;";\n');
  check("the script is not strict", page.run("strict", "(function () { return this === undefined; })()"), false);
  check("pattern count", page.run("count", "lumora_patterns.length"), 37);
  for (const name of ["showPopup", "hidePopup", "hideInfo", "hideXrefs", "showInfo", "showXrefs",
                      "getQueryVariable", "getRaster", "drawLine", "roundedBox", "drawBox",
                      "execSystem", "execRx", "execRxs"])
    check(name, page.run(name, "typeof " + name), "function");
}

try {
  everything();
  languages();
  queryVariables();
  dropdowns();
  lines();
  boxes();
  commands();
} catch (e) {
  faults++;
  console.log("the harness broke: " + (e && e.stack ? e.stack : e));
}
process.exit(faults ? 1 : 0);
