// Checks over a folder of HTML pages as a browser would follow them: every reference into the
// document names a written file and an id on it, and nothing a document wrote became a scheme.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/external_tool.h"
#include "support/test_support.h"

// An attribute value with its character references resolved, as the browser reads it.
inline std::string html_decode(const std::string &value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        const size_t semi = value.find(';', i);
        if (semi == std::string::npos) {
            out += value[i];
            continue;
        }
        const std::string name = value.substr(i + 1, semi - i - 1);
        uint32_t code = 0;
        if (name == "amp") code = '&';
        else if (name == "lt") code = '<';
        else if (name == "gt") code = '>';
        else if (name == "quot") code = '"';
        else if (name == "apos") code = '\'';
        else if (name.size() > 1 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X'))
            code = static_cast<uint32_t>(std::stoul(name.substr(2), nullptr, 16));
        else if (name.size() > 1 && name[0] == '#')
            code = static_cast<uint32_t>(std::stoul(name.substr(1)));
        else {
            out += value[i];
            continue;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        i = semi;
    }
    return out;
}

inline std::string percent_decode(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() + 0 && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The ids of a page, decoded, each with how often it occurs.
inline std::map<std::string, int> html_ids(const std::string &page)
{
    std::map<std::string, int> ids;
    static const std::regex id_attribute(R"re(\sid="([^"]*)")re");
    for (std::sregex_iterator it(page.begin(), page.end(), id_attribute), end; it != end; ++it)
        ++ids[html_decode((*it)[1].str())];
    return ids;
}

// The problems of the pages in folder: references to files or ids that are not there, ids
// given twice on one page, and references with a scheme other than the pages' own script calls.
// References to other hypertexts ("../"), the toolbar images and the server forms are left out.
inline std::vector<std::string> html_check_links(const std::string &folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> problems;
    std::map<std::string, std::map<std::string, int>> ids;
    std::map<std::string, std::string> pages;
    for (const auto &file : fs::directory_iterator(folder)) {
        if (file.path().extension() != ".html")
            continue;
        const std::string name = file.path().filename().string();
        pages[name] = read_file(file.path().string());
        ids[name] = html_ids(pages[name]);
        for (const auto &[id, count] : ids[name])
            if (count > 1)
                problems.push_back(name + ": id \"" + id + "\" " + std::to_string(count) + " times");
    }
    static const std::regex reference(R"re(\s(href|src)="([^"]*)")re");
    // The script calls the writer makes, with arguments that are only unreserved characters and
    // percent signs.
    static const std::regex script_call(
        R"re(javascript:(void\(0\);| window\.history\.go\(-1\)| window\.close\(\)| show(Info|Xrefs)\(\);|exec(System|Rx|Rxs)\("[A-Za-z0-9%._~-]*", "[A-Za-z0-9%._~-]*"\)))re");
    static const std::regex scheme(R"re(^[A-Za-z][A-Za-z0-9+.-]*:)re");
    for (const auto &[name, page] : pages) {
        for (std::sregex_iterator it(page.begin(), page.end(), reference), end; it != end; ++it) {
            const std::string value = html_decode((*it)[2].str());
            if (value.rfind("javascript:", 0) == 0) {
                if (!std::regex_match(value, script_call))
                    problems.push_back(name + ": script reference " + value);
                continue;
            }
            if (std::regex_search(value, scheme)) {
                problems.push_back(name + ": reference with a scheme " + value);
                continue;
            }
            if (value.rfind("../", 0) == 0 || value.rfind("images/", 0) == 0 || value.rfind("pavrind.cgi?", 0) == 0 ||
                value == "/nonexistent.html")
                continue;
            const size_t hash = value.find('#');
            const std::string file = percent_decode(value.substr(0, hash));
            const std::string target = file.empty() ? name : file;
            if (!fs::exists(fs::path(folder) / target)) {
                problems.push_back(name + ": no file " + target);
                continue;
            }
            if (hash != std::string::npos) {
                const std::string fragment = percent_decode(value.substr(hash + 1));
                if (!ids.count(target) || !ids[target].count(fragment))
                    problems.push_back(name + ": no id \"" + fragment + "\" on " + target);
            }
        }
    }
    return problems;
}

#ifdef LUMORA_SOURCE_DIR
// The pages of folder opened one by one in a headless browser, every dropdown, button and
// script link on them run: the harness's report (ERROR, CONFIRM, CANVAS and PAGE lines) and,
// in *log, the browser's log, where errors while a page loads show as "Uncaught". scratch is a
// folder for the browser's profile and output.
inline std::string html_browse(const std::string &folder, const std::vector<std::string> &pages,
                               const std::string &scratch, std::string *log)
{
    namespace fs = std::filesystem;
    const std::string harness = std::string(LUMORA_SOURCE_DIR) + "/tests/e2e/data/html_harness.html";
    fs::copy_file(harness, folder + "/_harness.html", fs::copy_options::overwrite_existing);
    std::string list;
    for (const std::string &page : pages) {
        if (!list.empty())
            list += ',';
        for (unsigned char c : page) {
            if (isalnum(c) || c == '.' || c == '_' || c == '-') {
                list += static_cast<char>(c);
            } else {
                char hex[4];
                snprintf(hex, sizeof hex, "%%%02X", c);
                list += hex;
            }
        }
    }
    const std::string log_file = scratch + "/chromium.log";
    fs::remove(log_file);
    const std::string dom = scratch + "/dom.html";
    const int status = external_tool_run(
        {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
         "--enable-logging", "--log-file=" + log_file, "--log-level=0", "--virtual-time-budget=20000",
         "--user-data-dir=" + scratch + "/chromium-profile", "--dump-dom",
         "file://" + fs::absolute(folder).string() + "/_harness.html#" + list},
        dom);
    fs::remove(folder + "/_harness.html");
    *log = file_exists(log_file) ? read_file(log_file) : "";
    if (status != 0)
        return "the browser failed";
    // Only the report: the page around it holds the harness's own script.
    const std::string page = read_file(dom);
    const size_t from = page.find("<pre id=\"result\">");
    const size_t to = page.find("</pre>", from);
    if (from == std::string::npos || to == std::string::npos)
        return "no report:\n" + page;
    return html_decode(page.substr(from + 17, to - from - 17));
}
#endif
