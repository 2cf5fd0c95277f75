// vtc --xml as a user runs it: compiled hypertexts as XML documents that an XML parser takes,
// one after the other on standard output, each beginning with its declaration.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/external_tool.h"
#include "support/test_support.h"
#include "support/vtc_run.h"

namespace fs = std::filesystem;

namespace {

// Compiles sources, converts the results to XML and checks them in two ways: by searching for
// fragments, and with xmllint where it is installed. compile_and_convert does both program runs
// and hands back the second, whose output the tests then pass to expect_well_formed. DECLARATION
// has to open each document, so it also serves to find where the second of two documents starts.
const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";

class VtcXml : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        write_settings("");
    }
    // Compiles folder/source with a reference index into dir/name.qdx and converts that to XML.
    VtcRun compile_and_convert(const std::string &folder, const std::string &source, const std::string &name)
    {
        // The output has a full path because this run starts in the source's folder. The next one
        // starts in dir with the bare name, which is what the document's name attribute then
        // shows.
        VtcRun compiled = run_vtc(folder, {"-q", "+z", "-o", dir + "/" + name + ".qdx", source});
        // EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT. The
        // conversion therefore runs even after a failed compile.
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        return run_vtc(dir, {"--xml", name + ".qdx"});
    }
    // Without xmllint this passes unchecked, so the fragments a test searches for must stand on
    // their own. The option --nonet keeps the parser off the network.
    void expect_well_formed(const std::string &xml)
    {
        if (!external_tool_installed("xmllint"))
            return;
        write_file(dir + "/check.xml", xml);
        EXPECT_EQ(external_tool_run({"xmllint", "--noout", "--nonet", dir + "/check.xml"}, dir + "/xmllint.out"), 0)
            << xml;
    }
    std::string dir;
};

}  // namespace

TEST_F(VtcXml, TheTourBecomesAWellFormedDocument)
{
    // In a copy: every run leaves its output streams in the folder it runs in.
    const std::string copy = dir + "/original";
    fs::create_directories(copy);
    fs::copy_file(std::string(LUMORA_SOURCE_DIR) + "/samples/tour.bvd", copy + "/tour.bvd");
    VtcRun run = compile_and_convert(copy, "tour.bvd", "tour");
    ASSERT_EQ(run.status, 0) << run.err;
    // rfind with position 0 can match only at the very start, so this asks whether the output
    // begins with the declaration.
    EXPECT_EQ(run.out.rfind(DECLARATION, 0), 0u) << run.out;
    expect_well_formed(run.out);
    for (const char *part : {
             "<qdxfile name=\"tour.qdx\" generator=\"vtc\" version=\"1.0.0\">\n",
             "    <param name=\"database\" value=\"A tour of Lumora\" />\n",
             "    <_title xml:space=\"preserve\">A&nbsp;tour&nbsp;of&nbsp;Lumora</_title>\n",
             "    <_alias>Hyperlinks</_alias>\n",
             "  <node index=\"4\" type=\"popup\">\n",
             "      <newwindow>1</newwindow>\n",
         })
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
}

// The fixture folder is copied whole, as the picture to be embedded lies beside the source.
TEST_F(VtcXml, EveryConstructWithItsPictureEmbedded)
{
    const std::string copy = dir + "/original";
    fs::create_directories(copy);
    for (const auto &file : fs::directory_iterator(std::string(LUMORA_SOURCE_DIR) + "/tests/e2e/fixtures/source"))
        fs::copy_file(file.path(), copy + "/" + file.path().filename().string());
    VtcRun run = compile_and_convert(copy, "every_construct.bvd", "every");
    ASSERT_EQ(run.status, 0) << run.err;
    expect_well_formed(run.out);
    // The GEM picture goes in as GIF, quietly.
    EXPECT_NE(run.out.find("    <data href=\"data:image/gif;base64,R0lG"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("<!-- begin tree "), std::string::npos) << run.out;
    // Standard error may hold other messages, but none about the picture's format.
    EXPECT_EQ(run.err.find("GEM"), std::string::npos) << run.err;
}

TEST_F(VtcXml, SeveralFilesFollowEachOtherEachWithItsDeclarationFirst)
{
    write_file(dir + "/a.bvd", "@node Main\nFirst\n@endnode\n");
    write_file(dir + "/b.bvd", "@node Main\nSecond\n@endnode\n");
    ASSERT_EQ(run_vtc(dir, {"-q", "-i", "-o", "a.qdx", "a.bvd"}).status, 0);
    ASSERT_EQ(run_vtc(dir, {"-q", "-i", "-o", "b.qdx", "b.bvd"}).status, 0);
    VtcRun run = run_vtc(dir, {"--xml", "a.qdx", "b.qdx"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind(DECLARATION, 0), 0u) << run.out;
    // The end of the first document, two empty lines and the next declaration are searched as one
    // string, so the position found is that of the closing tag.
    const size_t second = run.out.find("</qdxfile>\n\n\n" + DECLARATION);
    ASSERT_NE(second, std::string::npos) << run.out;
    // The closing tag has 10 characters, 11 with its newline, and two more newlines follow: the
    // first document ends at second + 11 and the next begins at second + 13. The cut has to be
    // exact, because XML allows nothing in front of a declaration.
    expect_well_formed(run.out.substr(0, second + 11));
    expect_well_formed(run.out.substr(second + 13));
    // A File heading, as other modes print for several inputs, would stand outside the documents.
    EXPECT_EQ(run.out.find("File:"), std::string::npos);
}
