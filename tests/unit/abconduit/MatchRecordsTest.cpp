// The contacts conduit's equality (pictures set aside) and the recovery's field-level merge.
#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsSchema.h"
#include "abconduit/model/GContactsTable.h"
#include "state/CategoryLinks.h"
#include "unit/engine/ConduitFixture.h"

namespace {

using F = GContactsSchema;

// Gives both sides their tables and makes records that are equal by default, so a test states just
// the difference it is about.
class MatchRecords : public ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        // The tables are made only where the base set-up has left none, so existing ones are not
        // replaced.
        if (!conduit->m_pHHModified) {
            ASSERT_EQ(conduit->CreateHandheldTables(), 0u);
        }
        if (!conduit->m_pOLModified) {
            ASSERT_EQ(conduit->CreateOutlookTables(), 0u);
        }
    }
    // The handheld and the Outlook record get the same names and the same status, 1. Two fresh
    // records therefore differ in nothing but what a test sets afterwards.
    GContactsRecord* Contact(GContactsTable* table, const char* name) {
        auto* r = dynamic_cast<GContactsRecord*>(conduit->CreateRecord(table));
        EXPECT_NE(r, nullptr);
        r->SetName(name);
        r->SetFirst("Ann");
        r->SetStatus(1);
        return r;
    }
    GContactsRecord* Handheld(const char* name = "Lee") { return Contact(conduit->m_pHHModified, name); }
    GContactsRecord* Outlook(const char* name = "Lee") { return Contact(conduit->m_pOLModified, name); }
    static void SetText(GRecord* r, int field, const char* text) { r->SetField(field, CString(text)); }
    static CString Text(GRecord* r, int field) {
        CString out;
        r->GetField(field, &out);
        return out;
    }
    static void SetPicture(GRecord* r, std::initializer_list<BYTE> bytes) {
        CByteArray picture;
        for (BYTE b : bytes) picture.Add(b);
        r->SetField(F::kPicture, picture);
    }
    static int PictureSize(GRecord* r) {
        CByteArray picture;
        r->GetField(F::kPicture, &picture);
        return static_cast<int>(picture.GetSize());
    }
    // Returns the whole status. The tests mask it with 0x1F to compare the low five bits and leave
    // higher ones out.
    static LONG Status(GRecord* r) {
        LONG s = 0;
        r->GetStatus(&s);
        return s;
    }
    // The link of Unfiled, with category id and index 0. The merge tests add it before they call
    // MatchRecords.
    void AddRootLink() {
        CategoryLink root;
        root.m_nCategoryId = 0;
        root.m_nCategoryIndex = 0;
        root.m_nKind = kdLinkRoot;
        root.m_strName = "Unfiled";
        conduit->m_settings.m_categoryLinks.Add(root);
    }
};

// RecordsEqual can change its first argument: a picture found on one side only is copied over for
// the comparison. It stays if the records are equal, so h ends with 3 bytes. The title makes the
// second pair unequal, and a is back at 0 bytes.
TEST_F(MatchRecords, EqualityLendsTheOnlyPictureAndTakesItBackWhenUnequal) {
    GContactsRecord* h = Handheld();
    GContactsRecord* o = Outlook();
    SetPicture(o, {1, 2, 3});
    EXPECT_TRUE(conduit->RecordsEqual(h, o));
    EXPECT_EQ(PictureSize(h), 3) << "the record without a picture keeps the other's";

    GContactsRecord* a = Handheld("Roe");
    GContactsRecord* b = Outlook("Roe");
    SetPicture(b, {9});
    SetText(a, F::kTitle, "Dr");
    EXPECT_FALSE(conduit->RecordsEqual(a, b));
    EXPECT_EQ(PictureSize(a), 0) << "an unequal comparison gives the picture back";
}

// Sorts differences into those that a merge can settle and those that make two different contacts.
// Two titles or two real categories, 3 and 5, block it; category 3 against 0 does not. A note may
// be the start of the other one, and a web page may lack "http:", but the same prefix in capitals
// counts as a difference.
TEST_F(MatchRecords, MergeCases) {
    AddRootLink();
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // both records as arguments.
        void (*setUp)(GRecord* h, GRecord* o);
        bool match;
    };
    const Case cases[] = {
        {"names differing in case", [](GRecord*, GRecord* o) { SetText(o, F::kName, "LEE"); }, false},
        {"phone numbers differ",
         [](GRecord* h, GRecord* o) {
             SetText(h, F::kPhone, "1");
             SetText(o, F::kPhone, "2");
         },
         true},
        {"titles differ",
         [](GRecord* h, GRecord* o) {
             SetText(h, F::kTitle, "Dr");
             SetText(o, F::kTitle, "Prof");
         },
         false},
        {"root categories 3 and 5",
         [](GRecord* h, GRecord* o) {
             h->SetCategoryIdx(3);
             o->SetCategoryIdx(5);
         },
         false},
        {"root categories 3 and 0", [](GRecord* h, GRecord*) { h->SetCategoryIdx(3); }, true},
        {"handheld note the start of the Outlook note",
         [](GRecord* h, GRecord* o) {
             SetText(h, GSchema::kBody, "first half");
             SetText(o, GSchema::kBody, "first half and the rest");
         },
         true},
        {"web page without the prefix",
         [](GRecord* h, GRecord* o) {
             SetText(h, F::kWebPage, "example.org");
             SetText(o, F::kWebPage, "http:example.org");
         },
         true},
        {"web page with the prefix in capitals stays",
         [](GRecord* h, GRecord* o) {
             SetText(h, F::kWebPage, "HTTP:example.org");
             SetText(o, F::kWebPage, "http:example.org");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New records for each case, since a merge may change the status and the fields of the
        // pair it was given.
        GContactsRecord* h = Handheld();
        GContactsRecord* o = Outlook();
        c.setUp(h, o);
        // Read after the set-up and before the match, so the checks below compare each record with
        // its own earlier state.
        const CString phone = Text(o, F::kPhone), title = Text(h, F::kTitle);
        EXPECT_EQ(conduit->MatchRecords(h, o, FALSE) != FALSE, c.match);
        EXPECT_EQ(Text(o, F::kPhone), phone) << "the Outlook record keeps its own phones";
        EXPECT_EQ(Text(h, F::kTitle), title);
        if (!c.match) {
            // A refused pair keeps the status 1 that Contact gave it, so it is still handled as
            // before the attempt.
            EXPECT_EQ(Status(h) & 0x1F, 1);
        }
    }
}

// The side whose version is kept gets 8 and the side that receives it gets 16. The handheld
// category decides: with category 2 the handheld version wins, in Unfiled the Outlook one does.
TEST_F(MatchRecords, MergedStatusesAndWriteBackFlags) {
    AddRootLink();
    // Phones differ, handheld in a real category: the handheld version goes to Outlook.
    GContactsRecord* h = Handheld();
    GContactsRecord* o = Outlook();
    // The Outlook record stays in category 0, so this is a real category against Unfiled, which
    // may be merged.
    h->SetCategoryIdx(2);
    SetText(h, F::kPhone, "1");
    ASSERT_TRUE(conduit->MatchRecords(h, o, FALSE));
    EXPECT_EQ(Status(h) & 0x1F, 8);
    EXPECT_EQ(Status(o) & 0x1F, 16);

    // In Unfiled the Outlook version goes to the handheld; the note taken needs no write-back.
    h = Handheld();
    o = Outlook();
    SetText(h, GSchema::kBody, "first");
    SetText(o, GSchema::kBody, "first and more");
    ASSERT_TRUE(conduit->MatchRecords(h, o, FALSE));
    EXPECT_EQ(Status(h) & 0x1F, 16);
    EXPECT_EQ(Status(o) & 0x1F, 8);
    // The longer note replaces its own beginning on the handheld record.
    EXPECT_EQ(Text(h, GSchema::kBody), CString("first and more"));
    EXPECT_FALSE(h->IsWriteBack());

    // A handheld record without birthday takes the Outlook one and its alarm, with write-back.
    h = Handheld();
    o = Outlook();
    // The zero date stands for a contact without a birthday, so the two records do not contradict
    // each other and the date can be taken over.
    h->SetField(F::kBirthday, COleDateTime(0.0));
    o->SetField(F::kBirthday, COleDateTime(1980, 5, 4, 0, 0, 0));
    o->SetField(F::kBirthdayHasAlarm, LONG(1));
    ASSERT_TRUE(conduit->MatchRecords(h, o, FALSE));
    COleDateTime birthday;
    h->GetField(F::kBirthday, &birthday);
    EXPECT_EQ(birthday, COleDateTime(1980, 5, 4, 0, 0, 0));
    // Unlike the note above, a birthday taken over sets the write-back mark.
    EXPECT_TRUE(h->IsWriteBack());

    // With no merge asked for, only equal records match.
    h = Handheld();
    o = Outlook();
    SetText(o, F::kPhone, "2");
    // Phone differences were merged above with FALSE as the last argument. With TRUE a difference
    // in the phone is enough to refuse the pair.
    EXPECT_FALSE(conduit->MatchRecords(h, o, TRUE));
}

}  // namespace
