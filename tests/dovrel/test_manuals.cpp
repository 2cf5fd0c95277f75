// dovrel over real hypertexts: the installed Info manuals, converted and compiled into two
// folders of the folder list, with a catalog text and a configuration that use every part of
// their formats. The compiled catalog, read back with vtc, must list every manual once in its
// subject and in its letter group, and every link must lead somewhere that exists.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../morvik/manuals.h"
#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "dovrel_fixture.h"

namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string without_overstrike(const std::string &text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(i + 1 < text.size() && text[i + 1] == '\b') && text[i] != '\b')
            plain += text[i];
    return plain;
}

// The names of the compiled catalog's pages and the targets of its links to other files.
struct CatalogEntries {
    std::vector<std::string> pages;
    std::vector<std::string> external;
};

CatalogEntries entries_of(const std::string &path)
{
    CatalogEntries entries;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return entries;
    int status = 0;
    QdxDocument *doc = qdx_open(path.c_str(), fd, &status);
    for (unsigned i = 0; doc && i < doc->count; ++i) {
        if (doc->entries[i]->kind == QDX_ENTRY_INTERNAL)
            entries.pages.push_back(doc->entries[i]->name);
        else if (doc->entries[i]->kind == QDX_ENTRY_EXTERNAL)
            entries.external.push_back(doc->entries[i]->name);
    }
    qdx_release(doc);
    close(fd);
    return entries;
}

class DovrelManuals : public DovrelFolder {
  protected:
    void SetUp() override
    {
        const CompiledManuals &manuals = compiled_manuals();
        REQUIRE_MANUALS(manuals);
        DovrelFolder::SetUp();
        // Half of them one folder down in a second folder of the list: the walk descends.
        second = dir + "/more";
        std::filesystem::create_directories(second + "/deeper");
        for (size_t i = 0; i < manuals.names.size(); ++i) {
            const std::string &name = manuals.names[i];
            const std::string folder = i % 2 == 0 ? lib : second + "/deeper";
            std::filesystem::copy_file(manuals.folder + "/" + name + ".qdx", folder + "/" + name + ".qdx");
            names.push_back(name);
        }
        readme = dir + "/readme.txt";
        write_file(readme, "A plain text file.\n");
        write_settings("[PATH]\nQDXFOLD=" + out + "\nPathlist=" + lib + ";" + second + "\nVTC=" + VTC + "\n");
        write_file(out + "/catalog.txt", ">sed.qdx\n"
                                         ">Catalog author\n"
                                         ">Documentation\n"
                                         ">Stream editor\n"
                                         "!stream editor\n"
                                         "Edits streams; @{B} stays as it is written.\n"
                                         ">missing.qdx\n"
                                         ">Nobody\n"
                                         ">GNU/Manuals\n"
                                         ">Missing manual\n"
                                         ">0.1\n"
                                         "Not installed here.\n"
                                         ">" + readme + "\n"
                                         ">Me\n"
                                         ">Plain\n"
                                         ">Read me\n"
                                         ">1.0\n"
                                         "A plain text file.\n");
        write_file(out + "/catalog.cfg", "@inputenc UTF-8\n"
                                         "+SHRINK\n"
                                         "+PULLUP\n"
                                         ">STRINGS\n"
                                         "Installed manuals\n"
                                         "Manuals catalog\n"
                                         ">TRANS\n"
                                         "Documentation = GNU/Manuals\n"
                                         "# the converter's subject, moved below GNU\n"
                                         ">GNU\n"
                                         "The GNU project's manuals.\n"
                                         ">GNU/Manuals\n"
                                         "Every manual converted from Info.\n"
                                         ">GNU/Text\n"
                                         "Text tools.\n"
                                         ">Empty subject\n"
                                         "Nothing is filed here: shrink removes it.\n"
                                         ">Plain\n"
                                         ">Plain/Only child\n"
                                         "Pulled up into the main page.\n"
                                         ".sed.qdx\n"
                                         "GNU/Text\n"
                                         "unused\n");
    }
    // Each page of the catalog as vtc -v shows it, by page name.
    std::map<std::string, std::vector<std::string>> pages_shown(const CatalogEntries &entries)
    {
        std::map<std::string, std::vector<std::string>> pages;
        for (const std::string &page : entries.pages) {
            VtcRun shown = run_vtc(dir, {"-v", compiled, page});
            EXPECT_EQ(shown.status, 0) << page << "\n" << shown.err;
            pages[page] = lines_of(without_overstrike(shown.out));
        }
        return pages;
    }
    std::string second, readme;
    std::vector<std::string> names;
};

TEST_F(DovrelManuals, TheCatalogListsEveryManualOnceInItsSubjectAndItsLetterGroup)
{
    VtcRun result = run({});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_FALSE(file_exists(source));
    const CatalogEntries entries = entries_of(compiled);
    std::map<std::string, std::vector<std::string>> pages = pages_shown(entries);

    // The page of each subject by its title (the first line vtc shows).
    std::map<std::string, std::string> page_by_title;
    for (const auto &[name, lines] : pages)
        if (!lines.empty())
            page_by_title[lines[0]] = name;
    for (const char *title : {"Installed manuals", "GNU", "GNU/Manuals", "GNU/Text", "Plain/Only child",
                              "Help for this hypertext", "Index"})
        EXPECT_TRUE(page_by_title.count(title)) << title;
    EXPECT_FALSE(page_by_title.count("Empty subject"));
    EXPECT_FALSE(page_by_title.count("Plain"));

    // Every manual exactly once on a subject page: sed where its file subject put it, the rest
    // where the rename moved the converter's subject.
    std::vector<std::string> listed = names;
    listed.push_back("Missing manual");
    listed.push_back("Read me");
    for (const std::string &title : listed) {
        int seen = 0;
        std::string where;
        for (const auto &[name, lines] : pages) {
            if (name == "Index" || name == "Main")
                continue;
            for (const std::string &line : lines)
                if (line == "    " + title) {
                    ++seen;
                    where = lines[0];
                }
        }
        EXPECT_EQ(seen, 1) << title;
        const std::string expected = title == "sed" ? "GNU/Text" : title == "Read me" ? "Plain/Only child" : "GNU/Manuals";
        EXPECT_EQ(where, expected) << title;
    }

    // Every manual exactly once in the index, in the group of its first letter, ticked only
    // when its file was found.
    std::vector<std::string> files = names;
    files.push_back("missing");
    files.push_back("readme.txt");
    std::map<std::string, std::vector<std::string>> in_index;  // name: "letter tick" per line
    char group = '?';
    for (const std::string &line : pages["Index"]) {
        if (line.size() < 8 || line.compare(0, 2, "  ") != 0)
            continue;
        if (line[2] != ' ')
            group = line[2];
        const bool ticked = line.compare(5, 3, "\u2713") == 0;
        const size_t name_at = ticked ? 9 : 7;
        const std::string rest = line.substr(name_at);
        in_index[rest.substr(0, rest.find(' '))].push_back(std::string(1, group) + (ticked ? " ticked" : " plain"));
    }
    for (const std::string &file : files) {
        const char letter = static_cast<char>(toupper(static_cast<unsigned char>(file[0])));
        const std::string expected = std::string(1, letter) + (file == "missing" ? " plain" : " ticked");
        EXPECT_EQ(in_index[file], std::vector<std::string>{expected}) << file;
    }
    EXPECT_EQ(in_index.size(), files.size());

    // The file that is named but missing is greyed; no other is.
    VtcRun recompiled = run_vtc(dir, {"-r", "-o", dir + "/back.bvd", compiled});
    ASSERT_EQ(recompiled.status, 0) << recompiled.err;
    const std::string back = read_file(dir + "/back.bvd");
    EXPECT_NE(back.find("File: @{G}missing.qdx@{g}"), std::string::npos);
    size_t greyed = 0;
    for (size_t at = back.find("@{G}"); at != std::string::npos; at = back.find("@{G}", at + 1))
        ++greyed;
    EXPECT_EQ(greyed, 1u);
    EXPECT_NE(back.find("@@{B} stays as it is written."), std::string::npos);

    // Links within the catalog were resolved by the compile; every link to another file leads
    // to a file along the folder list, or to the path the catalog text gave, but the one that
    // is missing.
    std::vector<std::string> targets;
    for (const std::string &target : entries.external) {
        ASSERT_GT(target.size(), 5u);
        ASSERT_EQ(target.substr(target.size() - 5), "/Main") << target;
        const std::string file = target.substr(0, target.size() - 5);
        targets.push_back(file);
        if (file == "missing.qdx")
            continue;
        const bool found = file[0] == '/' ? file_exists(file)
                                          : file_exists(lib + "/" + file) || file_exists(second + "/deeper/" + file);
        EXPECT_TRUE(found) << target;
    }
    EXPECT_EQ(targets.size(), names.size() + 2);
}

TEST_F(DovrelManuals, AFailingCompilerLeavesTheSourceAndTheOldCatalogAsTheyWere)
{
    ASSERT_EQ(run({}).status, 0);
    const std::string catalog = read_file(compiled);
    ASSERT_EQ(run({"-c"}).status, 0);
    const std::string written = read_file(source);
    remove(source.c_str());
    write_settings("[PATH]\nQDXFOLD=" + out + "\nPathlist=" + lib + ";" + second + "\nVTC=/bin/false\n");
    VtcRun failed = run({});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("vtc exit code was 1\n"), std::string::npos) << failed.err;
    EXPECT_EQ(read_file(source), written);
    EXPECT_EQ(read_file(compiled), catalog);
}

}  // namespace
