/*
 * Tests how the conduit reads the user's custom field map from a text file in its folder. A file
 * has one option line that chooses the direction and up to nine quoted field names, with UDF after
 * user-defined ones. ReadCustomMapFile puts the result in the m_newCustom arrays and reports
 * through two flags whether it is valid and whether it differs from the current map, which it
 * leaves as it was. A file with only the first four fields is completed on disk, and a faulty one
 * is logged.
 */
#include <fstream>
#include <string>
#include <vector>

#include "unit/engine/ConduitFixture.h"

namespace {

// These match the defaults that GetCustomMap returns for an empty store, so a file made from them
// equals the current map.
const char* const kDefaults[9] = {"User1",        "User2",        "User3",        "User4",       "User Field 5",
                                  "User Field 6", "User Field 7", "User Field 8", "User Field 9"};

// The option line and the nine field lines of the default map.
std::string DefaultMapFile(const char* option = "X overwrite handheld with outlook data") {
    std::string text = std::string(option) + "\n";
    // The fields at index 4 and above, fields 5 to 9, are the user-defined ones and get the UDF
    // suffix.
    for (int k = 0; k < 9; ++k) text += std::string("\"") + kDefaults[k] + "\"" + (k >= 4 ? " UDF" : "") + "\n";
    return text;
}

class CustomMapFile : public ConduitTest {
protected:
    void SetUp() override {
        // The base must run first, since the lines below use the conduit and its settings.
        ConduitTest::SetUp();
        conduit->m_settings.GetCustomMap(conduit->m_customProperty, conduit->m_customUDF, conduit->m_customOneWay);
        // Marks field 7 as one-way, so a test can see whether this flag is carried over when the
        // file leaves that field out.
        conduit->m_customOneWay[6] = TRUE;
    }
    void Write(const char* name, const std::string& text) {
        // Binary mode keeps \r and \n exactly as given, which the line-ending and byte-for-byte
        // checks need.
        std::ofstream out(folder / name, std::ios::binary);
        out << text;
    }
    // Joins name and UDF flag into one string per field, such as "User Field 5|UDF", so one vector
    // comparison checks both. The one-way flags are not part of it.
    std::vector<std::string> NewMap() const {
        std::vector<std::string> map;
        for (int k = 0; k < 9; ++k)
            map.push_back(conduit->m_newCustomProperty[k].str() + (conduit->m_newCustomUDF[k] ? "|UDF" : ""));
        return map;
    }
    std::vector<std::string> CurrentMap() const {
        std::vector<std::string> map;
        for (int k = 0; k < 9; ++k)
            map.push_back(conduit->m_customProperty[k].str() + (conduit->m_customUDF[k] ? "|UDF" : ""));
        return map;
    }
};

TEST_F(CustomMapFile, CustomZRTxtIsReadBeforeCustomTxtAndNoFileChangesNothing) {
    conduit->m_bCustomMapChanged = TRUE;  // flags keep their values without a file
    conduit->m_bNewCustomMapValid = TRUE;
    conduit->ReadCustomMapFile();
    EXPECT_TRUE(conduit->m_bCustomMapChanged);
    EXPECT_TRUE(conduit->m_bNewCustomMapValid);
    conduit->m_bCustomMapChanged = conduit->m_bNewCustomMapValid = FALSE;

    // A lower-case x and an upper-case phrase must be recognised too, so the option line is
    // matched without regard to case.
    std::string fallback = DefaultMapFile("x OVERWRITE OUTLOOK WITH HANDHELD DATA");
    fallback.replace(fallback.find("\"User1\""), 7, "\"Spouse\"");
    Write("custom.txt", fallback);
    // Set to the opposite of what the file asks for, so the check below proves that the option
    // line changed it.
    conduit->m_bCustomMapToHandheld = TRUE;
    conduit->ReadCustomMapFile();
    EXPECT_TRUE(conduit->m_bNewCustomMapValid);
    EXPECT_TRUE(conduit->m_bCustomMapChanged);
    EXPECT_FALSE(conduit->m_bCustomMapToHandheld);
    EXPECT_EQ(NewMap()[0], "Spouse");

    // custom.txt still exists with "Spouse" in it; getting the default map back shows that
    // customZR.txt takes precedence.
    Write("customZR.txt", DefaultMapFile());
    conduit->ReadCustomMapFile();
    EXPECT_TRUE(conduit->m_bNewCustomMapValid);
    EXPECT_FALSE(conduit->m_bCustomMapChanged);  // equal to the current map
    EXPECT_TRUE(conduit->m_bCustomMapToHandheld);
    EXPECT_EQ(NewMap(), CurrentMap());
    EXPECT_TRUE(HotSyncLines().empty());
}

TEST_F(CustomMapFile, CommentsBlankAndUnknownLinesAreSkippedAndReadingStopsAfterTheNinthField) {
    // The line "X which way?" starts like an option but has neither phrase, so it is skipped and
    // does not count as a second option. The tenth field comes after reading has stopped.
    std::string text = "; my map\r\n\r\n   \nX which way?\nnot a field\n" + DefaultMapFile() + "\"Tenth\" UDF\n";
    // Spaces and a carriage return after the closing quote must not become part of the name.
    text.replace(text.find("\"User3\""), 7, "\"Hobby\"   \r");
    // The name runs to the last quote on the line, not the next one, so the inner quotes stay and
    // the result is Favourite "Colour".
    text.replace(text.find("\"User Field 8\" UDF"), 18, "\"Favourite \"Colour\"\" UDF  ");
    Write("customZR.txt", text);
    conduit->ReadCustomMapFile();
    ASSERT_TRUE(conduit->m_bNewCustomMapValid);
    EXPECT_TRUE(conduit->m_bCustomMapChanged);
    EXPECT_EQ(NewMap(), std::vector<std::string>({"User1", "User2", "Hobby", "User4", "User Field 5|UDF",
                                                  "User Field 6|UDF", "User Field 7|UDF",
                                                  "Favourite \"Colour\"|UDF", "User Field 9|UDF"}));
    EXPECT_EQ(FileText("customZR.txt"), text);  // a complete file is not rewritten
}

TEST_F(CustomMapFile, AShortFileIsCompletedFromTheCurrentMapWithUdfOnlyForUserDefinedFields) {
    // Turns field 5 into a built-in one, so the completed file must list it without UDF although
    // its default has it.
    conduit->m_customProperty[4] = "Spouse";  // built in
    conduit->m_customUDF[4] = FALSE;
    // Four fields are enough for completion, while three are an error in the last test. The
    // trailing comment and the unfinished last line show where the missing fields are inserted.
    Write("customZR.txt",
          "X overwrite handheld with outlook data\n\"Hobby\"\n\"B\" UDF\n\"C\" UDF\n\"D\" UDF\n; the rest\n"
          "Last line without newline");
    conduit->ReadCustomMapFile();
    ASSERT_TRUE(conduit->m_bNewCustomMapValid);
    EXPECT_TRUE(conduit->m_bCustomMapChanged);
    EXPECT_EQ(NewMap(), std::vector<std::string>({"Hobby", "B|UDF", "C|UDF", "D|UDF", "Spouse", "User Field 6|UDF",
                                                  "User Field 7|UDF", "User Field 8|UDF", "User Field 9|UDF"}));
    EXPECT_TRUE(conduit->m_newCustomOneWay[6]);  // the current field's flags come along
    // The five missing lines go directly after the fourth field. The text behind them is kept, and
    // no newline is added at the end.
    EXPECT_EQ(FileText("customZR.txt"),
              "X overwrite handheld with outlook data\n\"Hobby\"\n\"B\" UDF\n\"C\" UDF\n\"D\" UDF\n"
              "\"Spouse\"\n\"User Field 6\" UDF\n\"User Field 7\" UDF\n\"User Field 8\" UDF\n\"User Field 9\" UDF\n"
              "; the rest\nLast line without newline");
    EXPECT_FALSE(std::filesystem::exists(folder / "customZR.txt.new"));

    // The completed file now reads as nine fields and is left as it is.
    const std::string completed = FileText("customZR.txt");
    conduit->ReadCustomMapFile();
    EXPECT_TRUE(conduit->m_bNewCustomMapValid);
    EXPECT_EQ(FileText("customZR.txt"), completed);
}

TEST_F(CustomMapFile, AFaultyFileIsReportedAndLeavesTheMapUnchangedWithNothingToUpdate) {
    std::string twoOptions = DefaultMapFile();
    // Puts the second option between fields 4 and 5, so option lines must be noticed among the
    // fields as well as at the top.
    twoOptions.insert(twoOptions.find("\"User Field 5\""), "X overwrite outlook with handheld data\n");
    std::string noOption = DefaultMapFile("X neither phrase");
    std::string noName = DefaultMapFile();
    noName.replace(noName.find("\"User2\""), 7, "\"\"");
    std::string unclosed = DefaultMapFile();
    // The opening quote marks this as a field line, so it is reported as an error and not skipped
    // like unknown text.
    unclosed.replace(unclosed.find("\"User2\""), 7, "\"Spouse");
    // An empty file is a fault, unlike a missing one. It lacks both the option and the fields, and
    // the last message logged is the one about the option.
    struct Case {
        const char* name;
        std::string text;
        std::string logged;
    } cases[] = {
        {"no update option", noOption, "\tNo update option specified in customZR.txt"},
        {"two update options", twoOptions,
         "\tYou have specified more than one update option in the customZR.txt file."},
        {"a field without a name", noName, "\tThe following customZR.txt line is in error:\n\t\"\""},
        {"a field without its closing quote", unclosed, "\tThe following customZR.txt line is in error:\n\t\"Spouse"},
        {"three fields", "X overwrite handheld with outlook data\n\"A\"\n\"B\"\n\"C\"\n",
         "\tYou must specify a mapping for all nine custom fields in the \"customZR.txt\" file."},
        {"empty file", "", "\tNo update option specified in customZR.txt"},
    };
    const std::vector<std::string> current = CurrentMap();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the last line checked below comes from this read.
        sim::world().hotsyncLog.reset();
        Write("customZR.txt", c.text);
        // Both flags start as TRUE because the reader has to clear them for a faulty file; with no
        // file at all it leaves them as they are.
        conduit->m_bCustomMapChanged = TRUE;
        conduit->m_bNewCustomMapValid = TRUE;
        conduit->ReadCustomMapFile();
        EXPECT_FALSE(conduit->m_bNewCustomMapValid);
        EXPECT_FALSE(conduit->m_bCustomMapChanged);
        EXPECT_EQ(CurrentMap(), current);
        // Even the case with three fields must not be completed or rewritten on disk.
        EXPECT_EQ(FileText("customZR.txt"), c.text);
        const std::vector<std::string> lines = HotSyncLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "3|" + c.logged);
        // The same message must also reach ZuruVed.txt, which is searched and not compared whole
        // because it may hold other text.
        EXPECT_NE(FileText("ZuruVed.txt").find(c.logged), std::string::npos);
    }
}

}  // namespace
