/*
 * Checks how the settings file is created, loaded, completed and saved, and how path variables in
 * stored paths expand and contract. The fixture points the user folders into a temporary
 * directory, so the tests work on a lumora.ini of their own. Many of them take the text of a first
 * run, edit a line, load it and compare the saved file with the text they expect, byte for byte.
 * The loaded configuration is global state, so it is freed before each further load and again when
 * a test ends.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/charset.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/startup.h"
#include "foundation/userdirs.h"
#include "support/test_support.h"
#include "support/write_failures.h"

namespace {

// Everything after the four header lines of a file that a first run writes.
const char *const first_run_body =
    "\n"
    "[PATH]\n"
    "QDXFOLD=\"$APPDATA/guides\"\n"
    "Pathlist=\"$QDXFOLD\"\n"
    "REF=\"$QDXFOLD/all.ref\"\n"
    "ZENDRA=\"$BINDIR/zendra\"\n"
    "VTC=\"$BINDIR/vtc\"\n"
    "\n"
    "[Lumora]\n"
    "DEFAULT=\"$QDXFOLD/lumora.qdx\"\n"
    "CATALOG=\"$QDXFOLD/catalog.qdx\"\n"
    "PRINTER=\"shell print\"\n"
    "EXTVIEW=\"shell open\"\n"
    "STARTUP=1\n"
    "WINSIZE.X=0\n"
    "WINSIZE.Y=0\n"
    "WINSIZE.W=0\n"
    "WINSIZE.H=0\n"
    "WINADJUST=False\n"
    "TXTXOFFSET=8\n"
    "TXTYOFFSET=6\n"
    "FONT=\"Arial,,120\"\n"
    "XFONT=\"Courier New,,120\"\n"
    "USE_XFONT=False\n"
    "TRANSPARENT_PICS=True\n"
    "SCALE_BITMAPS=False\n"
    "EXPAND_SPACES=True\n"
    "BIN_COLUMNS=76\n"
    "TABSIZE=4\n"
    "ASCII_BREAK=127\n"
    "VA_START_NEWWIN=0\n"
    "ALINK_NEWWIN=True\n"
    "CHECK_TIME=False\n"
    "INTELLIGENT_FULLER=True\n"
    "CLIPBRD_NEW_WINDOW=False\n"
    "AV_WINDOW_CYCLE=False\n"
    "MARKFILE=\"$APPDATA/marks.dat\"\n"
    "MARKFILE_SAVE_ASK=True\n"
    "REFONLY=True\n"
    "RIGHTBACK=False\n"
    "BACKWIND=False\n"
    "ARROWPATCH=False\n"
    "NOREFBOX=False\n"
    "DETAIL_INFO=False\n"
    "find_casesensitive=False\n"
    "find_word=False\n"
    "\n"
    "[Colors]\n"
    "background=\"#ffffff\"\n"
    "text=\"#000000\"\n"
    "link=\"#0000ff\"\n"
    "link_effect=9\n"
    "popup=\"#00ff00\"\n"
    "xref=\"#ff0000\"\n"
    "system=\"#ff00ff\"\n"
    "rx=\"#ff00ff\"\n"
    "rxs=\"#ff00ff\"\n"
    "quit=\"#ff0000\"\n"
    "close=\"#ff0000\"\n"
    "ghosted=\"#cccccc\"\n"
    "\n"
    "[Output]\n"
    "OUTPUT_CHARSET=\"system\"\n"
    "bracket_links=False\n"
    "all_links=False\n"
    "output_index=False\n"
    "\n"
    "[Vimbrel]\n"
    "VIMBREL=\"*:/vimbrel/vimbrel\"\n"
    "RunOnStartup=False\n"
    "\n"
    "[VTC]\n"
    "Options=\"\"\n"
    "\n"
    "[Branlo]\n"
    "Options=\"\"\n"
    "WINSIZE.X=40\n"
    "WINSIZE.Y=40\n"
    "WINSIZE.W=100\n"
    "WINSIZE.H=200\n"
    "OPENALL=True\n"
    "MACLIKE=False\n"
    "CALLBVD=\"-s1 %p %s\"\n"
    "STOPBVD=\"-s0\"\n"
    "UseQuotes=True\n"
    "Debug=0\n"
    "\n"
    "[Pindor]\n"
    "ShortFilenames=True\n"
    "LowercaseFilenames=True\n"
    "\n"
    "[Morvik]\n"
    "Options=\"-a -d -s\"\n"
    "Pathlist=\"$QDXFOLD\"\n"
    "\n"
    "[Zendra]\n"
    "Database=\"Zendra Hit List\"\n"
    "Subject=\"Personal\"\n"
    "Title=\"Hit List: \"\n"
    "Wordchars=\"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_\"\n"
    "\n"
    "[TOOLS]\n"
    "DOVREL=\"$BINDIR/dovrel\"\n";

// Only the first match is replaced. Where a key occurs in two sections, as Pathlist does, the
// searched text must include a neighbouring line to pick the right one.
std::string replaced(std::string text, const std::string &old_line, const std::string &new_line)
{
    size_t at = text.find(old_line);
    EXPECT_NE(at, std::string::npos) << old_line;
    // EXPECT_NE records a missing line but does not stop the function, and replace() at npos would
    // throw. The text then comes back unchanged.
    if (at != std::string::npos)
        text.replace(at, old_line.size(), new_line);
    return text;
}

// Comparing the inode before and after a load or save reveals a file that was replaced by a new
// one with identical text, which a comparison of the contents would miss. The result is 0 if
// stat() fails.
ino_t inode_of(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Takes over a heap string and frees it after copying. Null becomes "<null>", because a
// std::string must not be built from a null pointer; the comparison then fails with a readable
// text.
std::string owned(char *s)
{
    std::string result = s ? s : "<null>";
    free(s);
    return result;
}

// Each test starts with nothing loaded and with HOME and XDG_CONFIG_HOME below its temporary
// directory, so the paths it expects can be built from home_ and appdata_.
class Config : public testing::Test {
  protected:
    void SetUp() override
    {
        config_free();
        dir_ = test_temp_dir();
        home_ = dir_ + "/home";
        std::filesystem::create_directories(home_);
        // Below a folder that does not exist yet: a first save makes all of them.
        appdata_ = dir_ + "/xdg/config";
        set_env("HOME", home_.c_str());
        set_env("XDG_CONFIG_HOME", appdata_.c_str());
        // A REF inherited from the environment would take the place of the stored one in
        // config.ref and upset the expected paths.
        set_env("REF", nullptr);
        // This comes after the variables are set, so that no folder worked out from their earlier
        // values stays in use.
        userdirs_free();
    }
    void TearDown() override
    {
        config_free();
        set_env("REF", nullptr);
        userdirs_free();
    }

    // The same folder is what $APPDATA stands for in the path tests.
    std::string folder() const { return appdata_ + "/Lumora"; }
    std::string ini() const { return folder() + "/lumora.ini"; }

    // The file a first run writes, read back; the configuration is freed again.
    std::string full_file()
    {
        // The argument 1 lets the load write the missing file; with 0 the defaults are filled in
        // but no file appears.
        config_load(1);
        config_free();
        return read_file(ini());
    }

    // Loads over a file of exactly this text.
    void load_text(const std::string &text, int save_if_changed)
    {
        // Nothing is freed here: a caller that already has a configuration loaded must call
        // config_free() first.
        std::filesystem::create_directories(folder());
        write_file(ini(), text);
        config_load(save_if_changed);
    }

    std::string dir_, home_, appdata_;
};

TEST_F(Config, AFirstRunMakesEveryFolderAndAFileWithEveryKeyInOrder)
{
    // If the folder were already there, the test would not show that the save creates the whole
    // chain of folders.
    ASSERT_FALSE(file_exists(appdata_));
    config_load(1);
    // The flag is still 1 although the load has already written the file.
    EXPECT_EQ(config_changed, 1);
    ASSERT_TRUE(file_exists(ini()));
    std::string text = read_file(ini());
    // The expected line stops at " on ", so what follows it up to the line end is not compared.
    std::string line2 = std::string("; Written by ") + program_name + " 1.0.0 for " + user_name() +
                        " on ";
    // rfind() with position 0 can only match at the very start, so this is a test for a prefix.
    ASSERT_EQ(text.rfind("; Lumora Preferences File\n" + line2, 0), 0u) << text;
    size_t line3 = text.find('\n', 26) + 1;
    EXPECT_EQ(text.substr(line3),
              std::string("; See the Lumora documentation for the meaning of each key.\n\n") +
                  first_run_body);
    // BINDIR is used inside other values but is not stored as a key: it follows the folder of the
    // running program, as the next test checks.
    EXPECT_EQ(text.find("BINDIR="), std::string::npos);
}

TEST_F(Config, AFirstRunFillsTheDefaults)
{
    config_load(0);
    EXPECT_FALSE(file_exists(ini()));
    // Defaults are stored with their variables in place. They are only resolved when a path goes
    // through path_expand_vars().
    EXPECT_STREQ(config.qdxfold, "$APPDATA/guides");
    EXPECT_STREQ(config.zendra_title, "Hit List: ");
    // These three have no default and stay null, so code that reads them must expect a null
    // pointer and not an empty string.
    EXPECT_EQ(config.lastfile, nullptr);
    EXPECT_EQ(config.skin, nullptr);
    EXPECT_EQ(config.output_dir, nullptr);
    EXPECT_EQ(config.tabsize, 4);
    EXPECT_EQ(config.ascii_break, 127);
    EXPECT_EQ(config.transparent_pics, 1);
    EXPECT_EQ(config.output_charset, 0);
    // Both sides turn null into "<null>", so the check also holds when the program's folder is
    // unknown.
    EXPECT_EQ(owned(exe_dir()), config.bindir ? config.bindir : "<null>");
    EXPECT_STREQ(config.morvik_pathlist, "$QDXFOLD");
}

TEST_F(Config, AFullFileIsNotRewrittenAtStart)
{
    // The added comment shows that text the program did not write is no reason to rewrite a
    // complete file.
    std::string text = full_file() + "; a note of my own\n";
    load_text(text, 1);
    ino_t before = inode_of(ini());
    config_free();
    config_load(1);
    EXPECT_EQ(config_changed, 0);
    EXPECT_EQ(inode_of(ini()), before);
    EXPECT_EQ(read_file(ini()), text);
    EXPECT_EQ(config_save(1), 1);  // nothing to do
    EXPECT_EQ(inode_of(ini()), before);
}

TEST_F(Config, ASaveKeepsTheUsersTextAndChangesOnlyWhatChanged)
{
    // The key is spelled differently and has trailing spaces, a comment follows it, and an unknown
    // section stands at the end. The load must still recognise TABSIZE, or it would report a
    // missing key.
    std::string text = replaced(full_file(), "TABSIZE=4\n", "TabSize=4   \n; mine\n") +
                       "\n[Unknown]\nkept=yes\n";
    load_text(text, 1);
    EXPECT_EQ(config_changed, 0);
    config.tabsize = 8;
    config_mark_changed();
    ASSERT_EQ(config_save(1), 1);
    // Only the value changes: TabSize keeps the user's spelling, the spaces after the old value
    // go, and the comment and the unknown section survive.
    EXPECT_EQ(read_file(ini()), replaced(text, "TabSize=4   \n", "TabSize=8\n"));
}

TEST_F(Config, MissingKeysAreAddedToAnExistingFile)
{
    load_text("; hand made\n[Lumora]\nTABSIZE=2\n", 1);
    EXPECT_EQ(config.tabsize, 2);
    std::string text = read_file(ini());
    // Missing keys of a section that exists go below the user's own lines, starting with DEFAULT,
    // the first key of [Lumora] in a new file.
    EXPECT_EQ(text.rfind("; hand made\n[Lumora]\nTABSIZE=2\nDEFAULT=", 0), 0u) << text;
    // A section that is missing altogether is added after the existing ones. [PATH] therefore
    // follows [Lumora] here, although it comes first in a new file.
    EXPECT_NE(text.find("find_word=False\n\n[PATH]\nQDXFOLD="), std::string::npos) << text;
}

TEST_F(Config, AsciiBreakIsLimitedButTheFileKeepsItsTextUntilASave)
{
    struct Case {
        const char *value;
        int expected;
    };
    // Values are clamped to 0..511: 1000 and 512 become 511, -5 becomes 0, and 300 stays. 0x1ff is
    // read as hexadecimal and is exactly the upper limit.
    const Case cases[] = {{"1000", 511}, {"-5", 0}, {"300", 300}, {"0x1ff", 511}, {"512", 511}};
    std::string full = full_file();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        std::string text = replaced(full, "ASCII_BREAK=127", std::string("ASCII_BREAK=") + c.value);
        load_text(text, 1);
        EXPECT_EQ(config.ascii_break, c.expected);
        // Clamping changes the value in memory only; it does not count as a change that makes the
        // load write the file.
        EXPECT_EQ(read_file(ini()), text);
        config_mark_changed();
        ASSERT_EQ(config_save(0), 1);
        // The save writes the clamped value in decimal, so the 0x1ff of the user's file turns into
        // 511.
        EXPECT_EQ(read_file(ini()),
                  replaced(full, "ASCII_BREAK=127", "ASCII_BREAK=" + std::to_string(c.expected)));
        config_free();
    }
}

TEST_F(Config, TheEnvironmentsRefIsForThisRunOnly)
{
    std::string full = full_file();
    std::string without_ref = replaced(full, "REF=\"$QDXFOLD/all.ref\"\n", "");
    set_env("REF", "/run/only/all.ref");

    load_text(without_ref, 1);
    EXPECT_STREQ(config.ref, "/run/only/all.ref");
    EXPECT_EQ(owned(path_expand_vars("$REF")), "/run/only/all.ref");
    // The file lacks its REF line, yet nothing is marked as changed, because the environment
    // supplied the value. Otherwise the load would rewrite the file.
    EXPECT_EQ(config_changed, 0);
    EXPECT_EQ(read_file(ini()), without_ref);
    config_mark_changed();
    ASSERT_EQ(config_save(0), 1);
    // The save writes the default and not the environment's path. As the line was missing, it is
    // added at the end of [PATH], after VTC, and not in its usual place before ZENDRA.
    EXPECT_EQ(read_file(ini()),
              replaced(without_ref, "VTC=\"$BINDIR/vtc\"\n",
                       "VTC=\"$BINDIR/vtc\"\nREF=\"$QDXFOLD/all.ref\"\n"));
    config_free();

    // Now the file has a REF of its own. The environment still wins in memory, but a save must
    // leave the user's line as it was.
    std::string mine = replaced(full, "REF=\"$QDXFOLD/all.ref\"", "REF=\"/mine/all.ref\"");
    load_text(mine, 1);
    EXPECT_STREQ(config.ref, "/run/only/all.ref");
    config_mark_changed();
    ASSERT_EQ(config_save(0), 1);
    EXPECT_EQ(read_file(ini()), mine);

    // A value the run itself set is the user's choice and is saved.
    free(config.ref);
    // The string members are heap memory owned by the configuration, so the old value is freed and
    // the new one must come from strdup().
    config.ref = strdup("/chosen/all.ref");
    // No second config_mark_changed() comes before this save, and the new value must still reach
    // the file.
    ASSERT_EQ(config_save(0), 1);
    EXPECT_EQ(read_file(ini()), replaced(mine, "/mine/all.ref", "/chosen/all.ref"));
}

TEST_F(Config, PathVariablesExpandInOnePass)
{
    config_load(0);
    const std::string lumora = appdata_ + "/Lumora";
    const std::string bindir = config.bindir ? config.bindir : "<no bindir>";
    struct Case {
        const char *path;
        std::string expected;
    };
    // A stored value may itself begin with a variable: $REF gives $QDXFOLD/all.ref, then
    // $APPDATA/guides/all.ref, then the real path. Within the given text only one variable is
    // replaced, so $HOME/$HOME keeps its second one. A name must match completely and in case,
    // which leaves $QDXFOLDER and $home alone. The tilde counts only at the start and before a
    // separator.
    const Case cases[] = {
        {"$QDXFOLD", lumora + "/guides"},
        {"$QDXFOLD/all.ref", lumora + "/guides/all.ref"},
        {"$REF", lumora + "/guides/all.ref"},
        {"$CATALOG", lumora + "/guides/catalog.qdx"},
        {"$APPDATA", lumora},
        {"$DOVREL", bindir + "/dovrel"},
        {"$BINDIR/vtc", bindir + "/vtc"},
        {"$QDXFOLDER/x", "$QDXFOLDER/x"},
        {"$HOMEx/$HOME", "$HOMEx/$HOME"},
        {"$home/x", "$home/x"},
        {"$HOME\\docs\\a", home_ + "/docs/a"},
        {"a/$HOME/b", "a/" + home_ + "/b"},
        {"$HOME/$HOME", home_ + "/$HOME"},
        {"~/notes", home_ + "/notes"},
        {"~\\notes", home_ + "/notes"},
        {"~notes", "~notes"},
        {"x/~/y", "x/~/y"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(owned(path_expand_vars(c.path)), c.expected);
    }
    EXPECT_EQ(path_expand_vars(nullptr), nullptr);
}

TEST_F(Config, PathVariablesUseTheStoredValues)
{
    config_load(0);
    struct Case {
        // A pointer to the member lets each row put its own value into the global configuration.
        char **member;
        const char *value;
        const char *path;
        std::string expected;
    };
    // A separator at the end of the stored folder is not doubled: /opt/tools/ and /vtc give
    // /opt/tools/vtc. A null value leaves the variable in the text. References work in one
    // direction only: REF may use $CATALOG, but a $REF inside QDXFOLD stays as it is.
    const Case cases[] = {
        {&config.bindir, "/opt/tools/", "$BINDIR/vtc", "/opt/tools/vtc"},
        {&config.bindir, "/opt/tools\\", "$BINDIR\\vtc", "/opt/tools/vtc"},
        {&config.bindir, "/opt/tools/", "$BINDIR", "/opt/tools/"},
        {&config.bindir, nullptr, "$BINDIR/vtc", "$BINDIR/vtc"},
        {&config.qdxfold, "$REF/x", "$QDXFOLD/y", "$REF/x/y"},
        {&config.qdxfold, "~/guides", "$QDXFOLD/a", home_ + "/guides/a"},
        {&config.ref, "$CATALOG.ref", "$REF", appdata_ + "/Lumora/guides/catalog.qdx.ref"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The original pointer is put back after the row, so the next row starts from the defaults
        // and config_free() later frees the original string.
        char *saved = *c.member;
        *c.member = c.value ? strdup(c.value) : nullptr;
        EXPECT_EQ(owned(path_expand_vars(c.path)), c.expected);
        free(*c.member);
        *c.member = saved;
    }
}

TEST_F(Config, PathsContractToVariablesAndExpandBack)
{
    config_load(0);
    const std::string lumora = appdata_ + "/Lumora";
    struct Case {
        std::string path;
        int with_qdxfold;
        std::string expected;
    };
    // The guides folder lies inside the $APPDATA folder, so with_qdxfold decides between
    // $QDXFOLD/x.qdx and $APPDATA/guides/x.qdx. A folder matches only as a whole component, so
    // guidesx is not taken for guides. A path that is the folder itself gets a slash at the end,
    // and backslashes become slashes even where no variable fits.
    const Case cases[] = {
        {lumora + "/guides/x.qdx", 1, "$QDXFOLD/x.qdx"},
        {lumora + "/guides/x.qdx", 0, "$APPDATA/guides/x.qdx"},
        {lumora + "/guides", 1, "$QDXFOLD/"},
        {lumora + "/guidesx/a", 1, "$APPDATA/guidesx/a"},
        {lumora, 0, "$APPDATA/"},
        {lumora + "/marks.dat", 1, "$APPDATA/marks.dat"},
        {appdata_ + "/Lumorax", 0, appdata_ + "/Lumorax"},
        {home_ + "/docs/a.qdx", 1, "$HOME/docs/a.qdx"},
        {home_, 0, "$HOME/"},
        {home_ + "x/a", 0, home_ + "x/a"},
        {"/other\\place", 0, "/other/place"},
        {"relative/x", 1, "relative/x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string contracted = owned(path_contract_vars(c.path.c_str(), c.with_qdxfold));
        EXPECT_EQ(contracted, c.expected);
        std::string back = owned(path_expand_vars(contracted.c_str()));
        std::string original = c.path;
        // Contracting and expanding does not restore backslashes and leaves a slash after a bare
        // folder. The expected text gets the same two changes before it is compared.
        for (char &ch : original)
            if (ch == '\\')
                ch = '/';
        if (contracted.back() == '/' && original.back() != '/')
            original += '/';
        EXPECT_EQ(back, original);
    }
    // Names are case-sensitive here: another spelling is another folder.
    std::string upper = home_;
    // toupper() is undefined for negative values, hence the cast. The path ends in /home, so its
    // upper-case form is sure to differ.
    for (char &ch : upper)
        ch = char(toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(owned(path_contract_vars((upper + "/a").c_str(), 0)), upper + "/a");
    EXPECT_EQ(path_contract_vars(nullptr, 0), nullptr);
}

TEST_F(Config, OutputCharsetIsReadAndWrittenByName)
{
    std::string full = full_file();
    struct Case {
        const char *line;
        int expected;
    };
    // Quotes and letter case do not matter when the name is read. An unknown name gives 0, the
    // same as "system", and so does the last row, which leaves an empty line in place of the key.
    const Case cases[] = {
        {"OUTPUT_CHARSET=\"system\"", 0},
        {"OUTPUT_CHARSET=System", 0},
        {"OUTPUT_CHARSET=\"UTF-8\"", CHARSET_UTF8},
        {"OUTPUT_CHARSET=latin1", CHARSET_LATIN1},
        {"OUTPUT_CHARSET=\"no such set\"", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        load_text(replaced(full, "OUTPUT_CHARSET=\"system\"", c.line), 1);
        EXPECT_EQ(config.output_charset, c.expected);
        // Neither an unknown name nor the missing key is marked as a change, so the load does not
        // rewrite the file.
        EXPECT_EQ(config_changed, 0);
        config_free();
    }
    load_text(full, 1);
    config.output_charset = CHARSET_LATIN1;
    config_mark_changed();
    ASSERT_EQ(config_save(0), 1);
    EXPECT_EQ(read_file(ini()),
              replaced(full, "OUTPUT_CHARSET=\"system\"",
                       std::string("OUTPUT_CHARSET=\"") + charset_name(CHARSET_LATIN1) + "\""));
}

TEST_F(Config, AnEmptyMorvikPathlistTakesThePathPathlistAsStored)
{
    std::string text =
        replaced(full_file(), "Pathlist=\"$QDXFOLD\"\nREF", "Pathlist=\"/a;$HOME/b\"\nREF");
    // The Options line is part of the search so that the Pathlist of [Morvik] is emptied and not
    // the one in [PATH].
    text = replaced(text, "Options=\"-a -d -s\"\nPathlist=\"$QDXFOLD\"",
                    "Options=\"-a -d -s\"\nPathlist=");
    load_text(text, 1);
    EXPECT_STREQ(config.pathlist, "/a;$HOME/b");
    // The value is copied unexpanded: $HOME stays in it, so the saved line still follows the
    // user's home folder.
    EXPECT_STREQ(config.morvik_pathlist, "/a;$HOME/b");
    EXPECT_EQ(config_changed, 1);
    EXPECT_EQ(read_file(ini()), replaced(text, "Options=\"-a -d -s\"\nPathlist=",
                                         "Options=\"-a -d -s\"\nPathlist=\"/a;$HOME/b\""));
}

TEST_F(Config, ASettingsFileThatCannotBeReadIsNeverReplaced)
{
    std::filesystem::create_directories(ini());  // a folder where the file should be
    config_load(1);
    EXPECT_EQ(config.tabsize, 4);
    EXPECT_EQ(config_changed, 1);
    // Defaults are in use and the flag is set, but the save refuses, because it would replace
    // settings that were never read.
    EXPECT_EQ(config_save(1), 0);
    EXPECT_TRUE(std::filesystem::is_directory(ini()));
    EXPECT_TRUE(std::filesystem::is_empty(ini()));
    // The only entry is lumora.ini itself, so the refused save left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(Config, ASettingsFileWithoutReadPermissionIsNeverReplaced)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    std::filesystem::create_directories(folder());
    write_file(ini(), "[Lumora]\nTABSIZE=9\n");
    // Write permission stays, so only reading fails. A save that merely tried to write could
    // succeed here and destroy the user's settings.
    chmod(ini().c_str(), 0200);
    config_load(1);
    EXPECT_EQ(config.tabsize, 4);
    EXPECT_EQ(config_save(1), 0);
    chmod(ini().c_str(), 0600);
    EXPECT_EQ(read_file(ini()), "[Lumora]\nTABSIZE=9\n");
}

TEST_F(Config, AFolderThatCannotBeMadeIsReported)
{
    write_file(dir_ + "/plain", "a file");
    // A plain file now stands where a parent folder is needed, so creating the folder fails with
    // ENOTDIR. folder() and ini() follow the new appdata_.
    appdata_ = dir_ + "/plain/config";
    set_env("XDG_CONFIG_HOME", appdata_.c_str());
    userdirs_free();
    config_load(0);
    // The argument of config_save() decides about the message: with 0 the failure shows only in
    // the result, with 1 it also goes to standard error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(config_save(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(config_save(1), 0);
    char *reason = errno_text(ENOTDIR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("vtc: could not create directory ") + folder() + ": " + reason + "\n");
    free(reason);
    EXPECT_EQ(read_file(dir_ + "/plain"), "a file");
}

TEST_F(Config, AFailedWriteKeepsTheOldFileAndIsReported)
{
    std::string full = full_file();
    config_load(1);
    config.tabsize = 2;
    config_mark_changed();
    int result;
    {
        // The complete file is far longer than 100 bytes, so the write fails part-way. The limit
        // ends with this block, and the result is checked after it, so that later writes work
        // again.
        FileSizeLimit limit(100);
        result = config_save(1);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(ini()), full);
    // One entry means that no partly written file remains beside the old one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()),
                            std::filesystem::directory_iterator()),
              1);
    ASSERT_EQ(config_save(1), 1);  // still changed, so the next save writes
    EXPECT_EQ(read_file(ini()), replaced(full, "TABSIZE=4", "TABSIZE=2"));
}

TEST_F(Config, ChangesAreOnlyMarkedWhileTheConfigurationIsLoaded)
{
    // With nothing loaded the mark is ignored, and the save reports success without creating a
    // file.
    config_mark_changed();
    EXPECT_EQ(config_changed, 0);
    EXPECT_EQ(config_save(1), 1);
    EXPECT_FALSE(file_exists(ini()));
    std::string full = full_file();
    config_load(1);
    EXPECT_EQ(config_changed, 0);
    config_mark_changed();
    EXPECT_EQ(config_changed, 1);
    config_free();
    // Freeing resets the pointers to null, so the further config_free() in TearDown() finds no
    // stale ones.
    EXPECT_EQ(config_profile, nullptr);
    EXPECT_EQ(config.qdxfold, nullptr);
}

}  // namespace
