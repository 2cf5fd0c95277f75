// dovrel as users start it: what each outcome keeps of the source and of the old catalog, its
// exit codes and messages, where it finds its inputs, and every switch as the source shows it.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dovrel_fixture.h"
#include "support/message_capture.h"
#include "support/write_failures.h"

namespace {

// What a run leaves of a file.
enum Left { GONE, OLD, WHOLE, COMPILED, OTHER };

// The enumerator's value is the index into the names, so both lists must keep the same order; a
// new enumerator needs its name at the same position.
const char *left_name(Left left)
{
    const char *names[] = {"gone", "old", "a whole source", "compiled", "something else"};
    return names[left];
}

// Classifies a file by its contents. The tests plant the text "old" beforehand, so OLD means that
// the run did not touch the file. A source counts as WHOLE only with both its first line and its
// final @endnode, so a source cut short becomes OTHER.
Left what_is_left(const std::string &path)
{
    if (!file_exists(path))
        return GONE;
    const std::string bytes = read_file(path);
    if (bytes == "old")
        return OLD;
    if (bytes.compare(0, 4, "HDOC") == 0)
        return COMPILED;
    const std::string end = "@endnode\n";
    // The size is checked before the subtraction, which would otherwise wrap around for a file
    // shorter than the ending.
    if (bytes.compare(0, 10, "@inputenc ") == 0 && bytes.size() > end.size() &&
        bytes.compare(bytes.size() - end.size(), end.size(), end) == 0)
        return WHOLE;
    return OTHER;
}

// alpha.qdx exists in the library folder while gone.qdx does not, so the catalog text contributes
// one entry for a file that is not installed.
const char CATALOG_TEXT[] = ">alpha.qdx\n>Alpha's author\n>Docs/Manuals\nThe first manual.\n"
                            ">gone.qdx\n>Nobody\n>Docs/Manuals\n>Gone manual\nNot installed.\n";
// No hypertext belongs to Empty or Misc, which gives the shrink cases pages to remove. Tools, the
// subject of beta.qdx, is left out on purpose of the create cases, which have to add it.
const char CONFIG[] = ">Docs\nDocumentation.\n>Docs/Manuals\n>Empty\n>Misc\n";

// Two installed hypertexts and both input files, ready for each test. alpha.qdx has a subject that
// the configuration knows and beta.qdx has one that it does not.
class DovrelRun : public DovrelFolder {
  protected:
    void SetUp() override
    {
        DovrelFolder::SetUp();
        hypertext(lib + "/alpha.qdx", "@database \"Alpha\"\n@subject \"Docs/Manuals\"\n");
        hypertext(lib + "/beta.qdx", "@database \"Beta\"\n@subject \"Tools\"\n");
        write_file(out + "/catalog.txt", CATALOG_TEXT);
        write_file(out + "/catalog.cfg", CONFIG);
    }
};

TEST_F(DovrelRun, EachOutcomeKeepsAndReplacesItsFiles)
{
    // An empty vtc or catalog here selects the default, so a setting that is really empty is
    // written as two quote characters.
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string vtc;  // empty: the built one
        std::string catalog;  // the CATALOG setting; empty: the default
        int status;
        Left source;
        Left compiled;
        const char *message;  // part of standard error
    };
    const std::vector<Case> cases = {
        {"compiled", {}, "", "", 0, GONE, COMPILED, ""},
        {"-c", {"-c"}, "", "", 0, WHOLE, OLD, ""},
        {"--no-compile", {"--no-compile"}, "", "", 0, WHOLE, OLD, ""},
        {"the compiler fails", {}, "/bin/false", "", 1, WHOLE, OLD, "vtc exit code was 1\n"},
        {"the compiler cannot start", {}, "/nonexistent/vtc", "", 1, WHOLE, OLD, "can't find /nonexistent/vtc: "},
        {"no compiler configured", {}, "\"\"", "", 1, WHOLE, OLD, "can't find (nil): "},
        {"no catalog configured", {}, "", "\"\"", 1, OLD, OLD,
         "DovreL: no catalog hypertext configured (QDXTOP or CATALOG)\n"},
        {"a bad option", {"-x"}, "", "", 1, OLD, OLD, "unrecognized option '-x'"},
        {"help", {"-h"}, "", "", 0, OLD, OLD, ""},
        {"version", {"-V"}, "", "", 0, OLD, OLD, ""},
    };
    for (const Case &c : cases) {
        settings(c.vtc.empty() ? VTC : c.vtc, c.catalog.empty() ? "$QDXFOLD/catalog.qdx" : c.catalog);
        // Both files are planted anew for every case, so a result of OLD cannot stem from an
        // earlier run. A successful compile removes the source, while a failed one keeps it for
        // the user and leaves the old catalog in place.
        write_file(source, "old");
        write_file(compiled, "old");
        VtcRun result = run(c.args);
        EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.err;
        EXPECT_EQ(what_is_left(source), c.source) << c.what << ": catalog.bvd is " << left_name(what_is_left(source));
        EXPECT_EQ(what_is_left(compiled), c.compiled)
            << c.what << ": catalog.qdx is " << left_name(what_is_left(compiled));
        // An empty message is found in any text, so those cases check only the status and the
        // files.
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << "\n" << result.err;
        // The inputs are never written.
        EXPECT_EQ(read_file(out + "/catalog.txt"), CATALOG_TEXT) << c.what;
        EXPECT_EQ(read_file(out + "/catalog.cfg"), CONFIG) << c.what;
    }
}

TEST_F(DovrelRun, AFailedCompileLeavesTheSourceAsWrittenAndTheOldCatalogAsItWas)
{
    // The full run produces a real catalog to compare with; the -c run then writes the source and
    // leaves that catalog alone.
    ASSERT_EQ(run({}).status, 0);
    const std::string catalog = read_file(compiled);
    ASSERT_EQ(run({"-c"}).status, 0);
    const std::string written = read_file(source);
    // With the source removed, the text compared below can only have been written by the failing
    // run.
    remove(source.c_str());
    // /bin/false starts properly and exits with 1, so this is a compiler that fails, not one that
    // is missing.
    settings("/bin/false");
    VtcRun failed = run({});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(read_file(source), written);
    EXPECT_EQ(read_file(compiled), catalog);
}

TEST_F(DovrelRun, TheRunReportsEachStepAndEchoesTheCompilersArguments)
{
    VtcRun result = run({});
    ASSERT_EQ(result.status, 0) << result.err;
    // The three files are alpha and beta from the search and gone.qdx from the catalog text. The
    // last line echoes the compiler call with its arguments in order.
    const std::string expected = "searching for hypertext files\n" + lib + "/alpha.qdx\n" + lib + "/beta.qdx\n" +
                                 "reading catalog file '" + out + "/catalog.txt'\n" + "reading config file '" + out +
                                 "/catalog.cfg'\n" + "3 files inserted into tree\n" + "writing output file '" + source +
                                 "'\n" + "> " + VTC + " -o " + compiled + " " + source + "\n";
    // Only the beginning is compared, because the compiler's own output may follow.
    EXPECT_EQ(result.out.substr(0, expected.size()), expected);
    EXPECT_EQ(result.err.find("DovreL"), std::string::npos) << result.err;

    // With both hypertexts and both input files gone, each lack is reported on standard error, but
    // the run still counts as a success.
    remove((out + "/catalog.txt").c_str());
    remove((out + "/catalog.cfg").c_str());
    remove((lib + "/alpha.qdx").c_str());
    remove((lib + "/beta.qdx").c_str());
    VtcRun nothing = run({"-c"});
    EXPECT_EQ(nothing.status, 0) << nothing.err;
    EXPECT_EQ(nothing.err, "DovreL: no hypertext files found\n"
                           "catalog file " + out + "/catalog.txt not found\n"
                           "config file " + out + "/catalog.cfg not found\n");
    EXPECT_NE(nothing.out.find("No files found\n"), std::string::npos) << nothing.out;
}

TEST_F(DovrelRun, WithoutAFileForTheSourceItGoesToTheConsoleAndIsNeitherCompiledNorRemoved)
{
    const std::string missing_folder = dir + "/no-such-folder";
    // Falling back to the console is an error only if a compile was wanted, since there is no
    // source file to hand to the compiler: status 1 without -c and 0 with it.
    for (const bool compile : {true, false}) {
        settings(VTC, missing_folder + "/catalog.qdx");
        write_file(out + "/catalog.cfg", CONFIG);
        VtcRun result = run(compile ? std::vector<std::string>{} : std::vector<std::string>{"-c"});
        EXPECT_EQ(result.status, compile ? 1 : 0);
        EXPECT_NE(result.err.find("DovreL: cannot open '" + missing_folder + "/catalog.bvd', using console instead\n"),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.out.find("@inputenc UTF-8\n@lang any\n"), std::string::npos) << result.out;
        // The line break in front ties the search to the start of a line, where the echoed
        // compiler call would stand.
        EXPECT_EQ(result.out.find("\n> " + VTC), std::string::npos) << result.out;
        EXPECT_FALSE(file_exists(missing_folder));
    }
}

TEST_F(DovrelRun, AFailedWriteKeepsTheOldSourceAndLeavesNoTemporaryFile)
{
    // Once unlimited, so that the settings file is complete and not written again.
    settings("/bin/false");
    // Runs in this process, as does the limited run below.
    ASSERT_EQ(run_dovrel_in_process({"-c"}).status, 0);
    write_file(source, "old");
    // Comparing the whole listing before and after reveals any temporary file left behind,
    // whatever its name.
    const std::vector<std::string> before = folder_entries(out);
    MessageCapture messages;
    int status;
    {
        // The inner block ends the limit before the checks, which may themselves need to write.
        FileSizeLimit limit(64);
        // dovrel_main takes an array of non-const strings, so the arguments are writable arrays,
        // closed by a null pointer that the count of 2 leaves out.
        char name[] = "dovrel";
        char no_compile[] = "-c";
        char *argv[] = {name, no_compile, nullptr};
        status = dovrel_main(2, argv);
    }
    EXPECT_EQ(status, 1);
    EXPECT_NE(messages.text().find("DovreL: write error\n"), std::string::npos) << messages.text();
    EXPECT_EQ(read_file(source), "old");
    EXPECT_EQ(folder_entries(out), before);
}

TEST_F(DovrelRun, InputsAreFoundBesideTheCatalogInTheSettingsAndProgramFoldersAndHere)
{
    // A std::string cannot be built from a null pointer, so the test environment has to set this
    // variable.
    const std::string appdata = std::string(getenv("XDG_CONFIG_HOME")) + "/Lumora";
    const std::string bindir = dir + "/bin";
    ASSERT_EQ(mkdir(bindir.c_str(), 0755), 0);
    // In this order: the catalog's folder, the settings folder, the program folder and the folder
    // the program is started in. The files lie in just one of them at a time, so each place is
    // tested alone and not its rank among the others.
    const std::vector<std::string> folders = {out, appdata, bindir, dir};
    for (size_t where = 0; where < folders.size(); ++where) {
        for (const std::string &folder : folders) {
            remove((folder + "/catalog.txt").c_str());
            remove((folder + "/catalog.cfg").c_str());
        }
        write_file(folders[where] + "/catalog.txt", ">gone.qdx\n>Nobody\n");
        write_file(folders[where] + "/catalog.cfg", ">STRINGS\nFound title\n");
        // Written out here because settings() has no BINDIR line. CATALOG is absent, and the
        // source is still expected as catalog.bvd in the same folder.
        write_settings("[PATH]\nQDXFOLD=" + out + "\nPathlist=" + lib + "\nVTC=" + VTC + "\nBINDIR=" + bindir + "\n");
        VtcRun result = run({"-c"});
        ASSERT_EQ(result.status, 0) << result.err;
        // The last folder is the working folder, whose files are reported by bare name: at index 3
        // of four folders the prefix is empty.
        const std::string shown = where + 1 == folders.size() ? std::string() : folders[where] + "/";
        EXPECT_NE(result.out.find("reading catalog file '" + shown + "catalog.txt'"), std::string::npos)
            << where << "\n" << result.out;
        EXPECT_NE(result.out.find("reading config file '" + shown + "catalog.cfg'"), std::string::npos)
            << where << "\n" << result.out;
        const std::string text = read_file(source);
        // The title comes from the configuration and gone.qdx from the catalog text, which proves
        // that both files were read and not merely announced.
        EXPECT_NE(text.find("@node \"Main\" \"Found title\""), std::string::npos) << where;
        EXPECT_NE(text.find("gone.qdx"), std::string::npos) << where;
    }
}

TEST_F(DovrelRun, TheEnvironmentNamesTheCatalogAndTheFolders)
{
    const std::string other = dir + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    hypertext(other + "/gamma.qdx", "@database \"Gamma\"\n");
    // The catalog itself, and what other tools call their catalogs, are never listed.
    hypertext(other + "/mine.qdx", "@database \"Old catalog\"\n");
    hypertext(other + "/Catalog.QDX", "@database \"Another catalog\"\n");
    hypertext(other + "/zendra.qdx", "@database \"Hit list\"\n");
    write_file(other + "/broken.qdx", "HDOC but nothing more");
    // The child process inherits these variables. They take precedence over the settings, which
    // still name the other catalog and the library folder; that is why alpha.qdx must not appear.
    set_env("QDXTOP", (other + "/mine.qdx").c_str());
    set_env("PATHS", other.c_str());
    VtcRun result = run({"-c"});
    // Both are reset before the ASSERT below, which could leave the function and hand them on to
    // later tests.
    set_env("QDXTOP", nullptr);
    set_env("PATHS", nullptr);
    ASSERT_EQ(result.status, 0) << result.err;
    // The source takes the catalog's name and folder, so mine.qdx gives mine.bvd.
    const std::string text = read_file(other + "/mine.bvd");
    EXPECT_NE(text.find("link \"gamma.qdx/Main\""), std::string::npos) << text;
    for (const char *absent : {"alpha.qdx", "mine.qdx", "Catalog.QDX", "zendra.qdx", "broken.qdx"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
    // The file has the right first bytes but nothing to read after them, so it is passed over even
    // in the list of files found.
    EXPECT_EQ(result.out.find("broken.qdx"), std::string::npos) << result.out;
}

TEST_F(DovrelRun, EachSwitchShowsInTheSource)
{
    // present and absent are pieces of text that the source must or must not contain. A case may
    // list few of them, since it pins only what its switch changes.
    struct Case {
        const char *what;
        std::vector<std::string> args;
        const char *config_options;  // lines before the configuration's subjects
        std::vector<std::string> present, absent;
    };
    const std::string empty_page = "@node \"__6\" \"Empty\"";
    const std::string docs_page = "@node \"__2\" \"Docs\"";
    const std::string gone = "@{G}gone.qdx@{g}";
    // A switch on the command line beats the same option in the configuration, as the -s and --no-
    // cases show. Pulling up works only together with shrinking: once the empty pages are gone,
    // Docs holds nothing but Manuals, so Manuals takes its place as page __2 directly below Main.
    // The case -shrink expects a source with the empty page, which a run that read the h as the
    // help switch would not write.
    const std::vector<Case> cases = {
        {"defaults", {}, "", {empty_page, docs_page, gone, "@options \"-a -i -n -s\"", "@node \"Help\"", "@node \"Index\""},
         {"+zz", "\"Tools\""}},
        {"+s", {"+s"}, "", {docs_page, "@node \"__2\" \"Docs\""}, {"\"Empty\""}},
        {"--shrink", {"--shrink"}, "", {}, {"\"Empty\""}},
        {"-shrink", {"-shrink"}, "", {empty_page}, {}},
        {"--no-shrink", {"--no-shrink"}, "+SHRINK\n", {empty_page}, {}},
        {"+SHRINK in the configuration", {}, "+SHRINK\n", {}, {"\"Empty\""}},
        {"-s wins over +SHRINK", {"-s"}, "+SHRINK\n", {empty_page}, {}},
        {"+s +p", {"+s", "+p"}, "", {"@node \"__2\" \"Docs/Manuals\"\n@keywords \"Manuals\"\n@toc \"Main\""},
         {"\"Docs\"", "\"Empty\""}},
        {"--pullup without shrink", {"--pullup"}, "", {docs_page, empty_page}, {}},
        {"+C", {"+C"}, "", {"\"Tools\"", "link \"beta.qdx/Main\""}, {}},
        {"+CREATE in the configuration", {}, "+CREATE\n", {"\"Tools\""}, {}},
        {"+i", {"+i"}, "", {"@node \"Main\" \"Available hypertexts\"\n@next \"Main\"\n@prev \"Main\"\n  A  \u2713 @{\"alpha\" link \"alpha.qdx/Main\"}"},
         {"@node \"Help\"", "@node \"Index\"", "@node \"__"}},
        {"--index", {"--index"}, "", {"  G    @{\"gone\" link \"gone.qdx/Main\"}"}, {"@node \"Help\""}},
        {"+e", {"+e"}, "", {"beta.qdx"}, {"gone"}},
        {"+EXONLY in the configuration", {}, "+EXONLY\n", {}, {"gone"}},
        {"+r", {"+r"}, "", {"@options \"-a -i -n -s +zz\""}, {}},
        {"--updateref", {"--updateref"}, "", {"+zz"}, {}},
        {"--no-updateref", {"--no-updateref"}, "+UPDATEREF\n", {}, {"+zz"}},
    };
    for (const Case &c : cases) {
        // Option lines go in front of the subjects, so the same configuration serves every case.
        write_file(out + "/catalog.cfg", std::string(c.config_options) + CONFIG);
        // Removing the source first ensures that the text read below comes from this run.
        remove(source.c_str());
        std::vector<std::string> args = c.args;
        // Without -c a successful compile would remove the source that the case is about to
        // inspect.
        args.push_back("-c");
        VtcRun result = run(args);
        ASSERT_EQ(result.status, 0) << c.what << "\n" << result.err;
        const std::string text = read_file(source);
        for (const std::string &wanted : c.present)
            EXPECT_NE(text.find(wanted), std::string::npos) << c.what << ": " << wanted << "\n" << text;
        for (const std::string &unwanted : c.absent)
            EXPECT_EQ(text.find(unwanted), std::string::npos) << c.what << ": " << unwanted << "\n" << text;
    }
}

TEST_F(DovrelRun, HelpAndVersionTexts)
{
    VtcRun help = run({"-?"});
    EXPECT_EQ(help.status, 0);
    // The whole text is compared, so a new or reworded switch has to be entered here too.
    EXPECT_EQ(help.out, "DovreL 1.0.0\n"
                        "Made by the Lumora project, https://lumora.example.org/\n"
                        "Free to use, copy and pass on; it comes without any warranty.\n"
                        "usage: DovreL [+-options]\n"
                        "options:\n"
                        "  +-s, --[no-]shrink            remove empty pages\n"
                        "  +-p, --[no-]pullup            move pages with one entry only up\n"
                        "  +-C, --[no-]create            create missing subjects\n"
                        "  +-i, --[no-]index             create index page only\n"
                        "  +-e, --[no-]exonly            include existing files only\n"
                        "  +-c, --[no-]compile           call hypertext compiler\n"
                        "  +-r, --[no-]updateref         update global references file\n"
                        "  -h, --help                    print help and exit\n"
                        "  -V, --version                 print version and exit\n");
    VtcRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // Thirteen characters cover the name, the version number and the line break; the rest of the
    // output is left open.
    EXPECT_EQ(version.out.substr(0, 13), "DovreL 1.0.0\n");
}

}  // namespace
