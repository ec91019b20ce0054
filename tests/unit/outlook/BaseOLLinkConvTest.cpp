// The converter base on the simulated Outlook: dates, categories by scheme, the note
// limit, typed user-defined fields, stores and messages.
#include "unit/outlook/ConverterFixture.h"

#include "outlook/mapi/CMsgStoreCache.h"

namespace {

using Conv = ConverterTest;

// Central European time with summer time (no zone files needed).
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

COleDateTime Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return COleDateTime(y, mo, d, h, mi, s); }

// A year outside the range is replaced by the nearest usable one, keeping month, day and time. The
// caller's date is changed with it and the result code tells which end was hit. A missing date is
// no error: it becomes a fixed time and stays as it was.
TEST_F(Conv, DatesBecomeLocalUnixTimesWithinTheHandheldsRange) {
    UseZone(kBerlin);
    // In summer 10:30:45 in Berlin is 08:30:45 UTC, giving 1088670645; dropping seconds takes off
    // 45. Half past midnight on 1 January 1970 would be -1800, so the year moves to 1971: 31536000
    // - 1800 = 31534200. Time only puts 10:15 on 1 January 1971, that is 31536000 + 33300 =
    // 31569300, and leaves the caller's date alone.
    struct Case {
        const char* name;
        COleDateTime in;
        BOOL dropSeconds, timeOnly;
        LONG time;
        DWORD result;
        COleDateTime after;  // the date as the caller sees it afterwards
    } cases[] = {
        {"summer time", Date(2004, 7, 1, 10, 30, 45), FALSE, FALSE, 1088670645, 0, Date(2004, 7, 1, 10, 30, 45)},
        {"seconds dropped", Date(2004, 7, 1, 10, 30, 45), TRUE, FALSE, 1088670600, 0, Date(2004, 7, 1, 10, 30, 45)},
        {"winter time", Date(2004, 1, 15, 10, 30), FALSE, FALSE, 1074159000, 0, Date(2004, 1, 15, 10, 30)},
        {"no date", COleDateTime(949998.0), FALSE, FALSE, 1956527999, 0, COleDateTime(949998.0)},
        {"before 1970", Date(1955, 6, 1, 12, 0), FALSE, FALSE, 13082400, 0x1015, Date(1970, 6, 1, 12, 0)},
        {"after 2031", Date(2040, 1, 1, 9, 0), FALSE, FALSE, 1925020800, 0x1016, Date(2031, 1, 1, 9, 0)},
        {"local 1970 before UTC 1970", Date(1970, 1, 1, 0, 30), FALSE, FALSE, 31534200, 0x1015,
         Date(1971, 1, 1, 0, 30)},
        {"time only", Date(2004, 7, 1, 10, 15), FALSE, TRUE, 31569300, 0, Date(2004, 7, 1, 10, 15)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        LONG t = 0;
        // The converter may rewrite the date it is given, so it works on a copy and the table row
        // keeps the input.
        COleDateTime date = c.in;
        EXPECT_EQ(c.result, converter->OleDateToTime(date, &t, c.dropSeconds, c.timeOnly));
        EXPECT_EQ(c.time, t);
        EXPECT_EQ(static_cast<DATE>(c.after), static_cast<DATE>(date));
    }
}

// The reverse direction: 1088670645 loses its 45 seconds and becomes 10:30. Zero is raised to
// 06:00 UTC, which is 07:00 in Berlin in winter. The two no-date rows lie 86400 seconds apart, so
// a no-date time shifted by up to a day is still read as no date.
TEST_F(Conv, UnixTimesBecomeLocalDatesWithoutSeconds) {
    UseZone(kBerlin);
    struct Case {
        const char* name;
        LONG time;
        COleDateTime date;
    } cases[] = {
        {"summer time", 1088670645, Date(2004, 7, 1, 10, 30)},
        {"winter time", 1074159000, Date(2004, 1, 15, 10, 30)},
        {"zero is raised to 06:00 UTC", 0, Date(1970, 1, 1, 7, 0)},
        {"the first no-date time", 1956441599, COleDateTime(949998.0)},
        {"the no-date time", 1956527999, COleDateTime(949998.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COleDateTime date;
        EXPECT_EQ(0u, BaseOLLinkConv::TimeToOleDate(&c.time, &date));
        EXPECT_EQ(static_cast<DATE>(c.date), static_cast<DATE>(date));
    }
}

// The handheld category of an item under each scheme, with and without a scheme change.
TEST_F(Conv, TheHandheldCategoryOfAnItemFollowsTheScheme) {
    AddCategory(1, "Business");
    AddCategory(2, "Personal");
    // Scheme 1 reads the item's Outlook categories and scheme 0 the user-defined field. During a
    // change of scheme from Outlook, the index comes from the Outlook categories, even when the
    // new scheme is 0, and the field is then rewritten to match. If the change does not come from
    // Outlook, the item becomes Unfiled (0) and loses the field. Taking the first of several
    // categories is reported only while the scheme changes.
    struct Case {
        const char* name;
        int scheme;
        BOOL schemeChanged;
        BOOL fromOutlook;
        const char* categories;
        const char* field;  // "PalmPilot Category"; null: none
        DWORD result;
        LONG index;
        const char* categoriesAfter;
        const char* fieldAfter;  // null: no field
    } cases[] = {
        {"Outlook categories", 1, FALSE, FALSE, "Personal", nullptr, 0, 2, "Personal", nullptr},
        {"the first of several", 1, FALSE, FALSE, "Business, VIP", nullptr, 0, 1, "Business, VIP", nullptr},
        {"several while the scheme changes", 1, TRUE, TRUE, "Business, VIP", "Personal", 0x8029, 1, "Business, VIP",
         nullptr},
        {"Unfiled in any case", 1, FALSE, FALSE, "unFILED", nullptr, 0, 0, "unFILED", nullptr},
        {"the field under scheme 0", 0, FALSE, FALSE, "Business", "Personal", 0, 2, "Business", "Personal"},
        {"no field under scheme 0", 0, FALSE, FALSE, "Business", nullptr, 0, 0, "Business", nullptr},
        {"change to scheme 0 from Outlook", 0, TRUE, TRUE, "Business", "Personal", 0, 1, "Business", "Business"},
        {"change to scheme 0 not from Outlook", 0, TRUE, FALSE, "Business", "Personal", 0, 0, "Business", nullptr},
        {"change to scheme 1 not from Outlook", 1, TRUE, FALSE, "Business", "Personal", 0, 0, "Business", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conduit->m_nCategoryScheme = c.scheme;
        conduit->m_bCategorySchemeChanged = c.schemeChanged;
        conduit->m_bRecoveryNeeded = c.schemeChanged;
        conduit->m_bCatUpdateFromOL = c.fromOutlook;
        std::map<std::string, std::string> user;
        if (c.field) user["PalmPilot Category"] = c.field;
        _ContactItem item = NewContact({{"LastName", c.name}, {"Categories", c.categories}}, user);
        // The converter reads and writes user-defined fields through this member, so it must be
        // attached to the item before any category call and released before the next item is
        // attached.
        converter->m_userProperties.AttachDispatch(item.GetUserProperties());
        converter->m_bItemChanged = FALSE;
        LONG index = -1;
        EXPECT_EQ(c.result, converter->GetItemHandheldCategory(item, &index));
        EXPECT_EQ(c.index, index);
        EXPECT_STREQ(c.categoriesAfter, item.GetCategories());
        CString field;
        EXPECT_EQ(c.fieldAfter != nullptr, converter->GetUserProperty("PalmPilot Category", field));
        if (c.fieldAfter) {
            EXPECT_STREQ(c.fieldAfter, field);
        }
        // The rows with a scheme change touch the field and must mark the item as changed; the
        // plain reads must not.
        EXPECT_EQ(c.schemeChanged, converter->m_bItemChanged);
        converter->m_userProperties.ReleaseDispatch();
    }
}

// Names are cut to 15 characters, so the 20 of "Twenty Characters Xy" become "Twenty Characte".
// The new category takes the first free index and an id from the desktop's range. Only a change of
// scheme reports this in the result.
TEST_F(Conv, ALongOrNewCategoryNameIsCutAndAdded) {
    conduit->m_nCategoryScheme = 1;
    for (BOOL changing : {FALSE, TRUE}) {
        SCOPED_TRACE(changing ? "while the scheme changes" : "no scheme change");
        // Without this the second round would find the category made by the first and add nothing.
        conduit->m_pCategories->RemoveAll(FALSE);
        conduit->m_bCategorySchemeChanged = changing;
        _ContactItem item = NewContact({{"LastName", "Long"}, {"Categories", "Twenty Characters Xy"}});
        converter->m_userProperties.AttachDispatch(item.GetUserProperties());
        LONG index = -1;
        EXPECT_EQ(changing ? 0x802Au : 0u, converter->GetItemHandheldCategory(item, &index));
        EXPECT_EQ(1, index);
        CkdCategory* made = nullptr;
        ASSERT_EQ(0, conduit->m_pCategories->FindByIndex(1, made));
        EXPECT_STREQ("Twenty Characte", made->m_szName);
        EXPECT_GE(made->m_nId, CkdCategoryMgr::kFirstDesktopId);
        converter->m_userProperties.ReleaseDispatch();
    }
}

// With no index free, the item goes to Unfiled instead of failing, and the category list stays at
// 16. The result code is nonzero only while the scheme changes.
TEST_F(Conv, WithSixteenCategoriesANewNameGoesToUnfiled) {
    // Fills indexes 1 to 15; with Unfiled at index 0 that makes 16.
    for (int i = 1; i < 16; ++i) AddCategory(i, ("Cat " + std::to_string(i)).c_str());
    struct Case {
        int scheme;
        BOOL changing;
        DWORD result;
    } cases[] = {{1, FALSE, 0}, {1, TRUE, 0x8028}, {0, FALSE, 0}, {0, TRUE, 0x8028}};
    for (const Case& c : cases) {
        SCOPED_TRACE("scheme " + std::to_string(c.scheme) + (c.changing ? ", changing" : ""));
        conduit->m_nCategoryScheme = c.scheme;
        conduit->m_bCategorySchemeChanged = c.changing;
        conduit->m_bUpdateNeeded = FALSE;
        conduit->m_bRecoveryNeeded = FALSE;
        _ContactItem item = NewContact({{"LastName", "Full"}, {"Categories", "Brand New"}},
                                       {{"PalmPilot Category", "Brand New"}});
        converter->m_userProperties.AttachDispatch(item.GetUserProperties());
        converter->m_bItemChanged = FALSE;
        LONG index = -1;
        EXPECT_EQ(c.result, converter->GetItemHandheldCategory(item, &index));
        EXPECT_EQ(0, index);
        CString field;
        // Only the place the active scheme reads from is cleared, so that the item agrees with
        // Unfiled: the Outlook categories under scheme 1, the field under scheme 0. The other
        // place keeps its old name.
        if (c.scheme == 1) {
            EXPECT_STREQ("", item.GetCategories());
            EXPECT_TRUE(converter->GetUserProperty("PalmPilot Category", field));
        } else {
            EXPECT_STREQ("Brand New", item.GetCategories());
            EXPECT_FALSE(converter->GetUserProperty("PalmPilot Category", field));
        }
        // Clearing the name alters the item, so it is marked as changed even when the scheme stays
        // the same.
        EXPECT_TRUE(converter->m_bItemChanged);
        EXPECT_EQ(16, conduit->m_pCategories->GetCount());
        converter->m_userProperties.ReleaseDispatch();
    }
}

// Writes a record's category into an item and reads it back, once per scheme. Each scheme writes
// to its own place: the field for 0, the Outlook categories for 1, and neither for 2, where the
// category belongs to the linked subfolder.
TEST_F(Conv, TheRecordsCategoryGoesIntoTheItemByScheme) {
    AddCategory(3, "Family");
    CategoryLink sub;
    sub.m_nKind = kdLinkSubfolder;
    sub.m_nCategoryIndex = 3;
    sub.m_strName = "Family";
    GContactsRecord* record = NewRecord();
    record->SetCategoryIdx(3);
    for (int scheme : {0, 1, 2}) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        conduit->m_nCategoryScheme = scheme;
        // Under scheme 2 the index and name come from the current link, so the subfolder link has
        // to be in place before the calls. The other schemes keep the link they have.
        conduit->m_pCurrentLink = scheme == 2 ? &sub : conduit->m_pCurrentLink;
        _ContactItem item = NewContact({{"LastName", "Kin"}, {"Categories", "Old"}}, {{"PalmPilot Category", "Old"}});
        converter->m_userProperties.AttachDispatch(item.GetUserProperties());
        EXPECT_STREQ("Family", converter->SetItemCategoryFromRecord(record, item));
        CString field;
        converter->GetUserProperty("PalmPilot Category", field);
        EXPECT_STREQ(scheme == 1 ? "Family" : "Old", item.GetCategories());
        EXPECT_STREQ(scheme == 0 ? "Family" : "Old", field);
        LONG back = -1;
        // Reset to 0 first, so that the 3 read below can only have come from the item or the link.
        // It also leaves the record at 3 for the next round.
        record->SetCategoryIdx(0);
        EXPECT_EQ(0u, converter->SetRecordCategoryFromItem(record, item));
        record->GetCategoryIdx(&back);
        EXPECT_EQ(3, back);
        converter->m_userProperties.ReleaseDispatch();
    }
    // Applying a change to scheme 1 in an update sync drops the field of scheme 0.
    conduit->m_nCategoryScheme = 1;
    conduit->m_bCategorySchemeChanged = TRUE;
    conduit->m_bUpdateNeeded = TRUE;
    // Also moves the current link away from the local subfolder link, which ends with this
    // function.
    conduit->m_settings.m_categoryLinks.FindByIndex(0, &conduit->m_pCurrentLink);
    _ContactItem item = NewContact({{"LastName", "Kin"}}, {{"PalmPilot Category", "Family"}});
    converter->m_userProperties.AttachDispatch(item.GetUserProperties());
    converter->SetItemCategoryFromRecord(record, item);
    CString field;
    EXPECT_FALSE(converter->GetUserProperty("PalmPilot Category", field));
    converter->m_userProperties.ReleaseDispatch();
}

// Each line has 6 bytes, of which the 4 letters and the line feed count. The limit applies to the
// counted characters, while the cut is made at the matching byte position.
TEST_F(Conv, CarriageReturnsDoNotCountAgainstTheNoteLimit) {
    CString note;
    for (int i = 0; i < 40; ++i) note += "line\r\n";  // 5 counted characters a line
    CString cut = note;
    EXPECT_TRUE(converter->TruncateNote(cut, 52, TRUE));
    // 52 characters other than CR: ten lines and "li"; the ten CRs before are kept.
    EXPECT_EQ(62, cut.GetLength());
    EXPECT_STREQ(note.Left(62), cut);
    EXPECT_EQ(1, LinesWith("characters in a note"));

    // Exactly at the limit nothing is cut. Counting bytes instead would find 60 against a limit of
    // 50 and shorten the note.
    CString fits = note.Left(60);  // 60 bytes, 50 of them counted
    EXPECT_FALSE(converter->TruncateNote(fits, 50, TRUE));
    EXPECT_EQ(60, fits.GetLength());
    CString shortText = "short";
    EXPECT_FALSE(converter->TruncateNote(shortText, 50, TRUE));
}

// The field is created with the given type and the text is converted to it. SetUserProperty
// returns TRUE even for text it cannot convert; a bad currency or date shows only as a line in the
// log.
TEST_F(Conv, UserDefinedFieldsTakeTheValueTheirTypeAllows) {
    // Yes/no reads back as -1 because that is the value of a true VARIANT_BOOL. Numbers take the
    // leading digits, or 0 without a log line if there are none. 1/1/4501 is the text of Outlook's
    // no-date value.
    struct Case {
        const char* name;
        int type;
        const char* value;
        const char* readBack;
        bool logged;
    } cases[] = {
        {"text", 1, "hello", "hello", false},
        {"number from leading digits", 3, "12abc", "12", false},
        {"number of no digits", 3, "abc", "0", false},
        {"yes/no", 6, "1", "-1", false},
        {"percent", 12, "42", "42", false},
        {"currency", 14, "12.5", "12.5", false},
        {"bad currency", 14, "a lot", "0", true},
        {"date", 5, "2004-03-01", "3/1/2004", false},
        {"bad date keeps the value", 5, "someday", "1/1/4501", true},
    };
    _ContactItem item = NewContact({{"LastName", "Typed"}});
    converter->m_userProperties.AttachDispatch(item.GetUserProperties());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so that the count below covers this row's conversion alone.
        sim::world().hotsyncLog.reset();
        EXPECT_TRUE(converter->SetUserProperty(c.name, c.value, c.type, FALSE));
        CString back;
        EXPECT_TRUE(converter->GetUserProperty(c.name, back));
        EXPECT_STREQ(c.readBack, back);
        EXPECT_EQ(c.logged ? 1 : 0, LinesWith("is invalid."));
    }
    // An empty date is no date; a field of another type keeps its type.
    converter->SetUserProperty("date", "", 5, FALSE);
    // The VT_ERROR variant is the way to leave out Find's optional second argument. The value is
    // then read as a raw VARIANT, since the test needs the date number and not its text.
    UserProperty date(converter->m_userProperties.Find("date", COleVariant(static_cast<LONG>(DISP_E_PARAMNOTFOUND), VT_ERROR)));
    VARIANT v = date.GetValue();
    EXPECT_EQ(949998.0, v.date);
    VariantClear(&v);
    // Empty with remove-when-empty deletes the field, or adds none.
    converter->SetUserProperty("text", "", 1, TRUE);
    converter->SetUserProperty("never", "", 1, TRUE);
    CString none;
    EXPECT_FALSE(converter->GetUserProperty("text", none));
    EXPECT_FALSE(converter->GetUserProperty("never", none));
    converter->m_userProperties.ReleaseDispatch();
}

// Only the first string of an array is used. An empty array, VT_EMPTY and VT_NULL all read as an
// empty string, and other values as their text, so 42 gives "42".
TEST(ConvText, AUserPropertysValueReadsAsTheFirstStringOfAnArrayOrAsItsText) {
    auto strings = [](std::vector<const char*> items) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_BSTR;
        v.parray = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
        for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
            BSTR b = CString(items[static_cast<size_t>(i)]).AllocSysString();
            // SafeArrayPutElement stores its own copy of the string, so the BSTR made here still
            // has to be freed.
            SafeArrayPutElement(v.parray, &i, b);
            SysFreeString(b);
        }
        return v;
    };
    auto scalar = [](VARTYPE vt, LONG n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        if (vt == VT_I4) v.lVal = n;
        return v;
    };
    struct Case {
        const char* name;
        VARIANT value;
        const char* text;
    } cases[] = {
        {"two strings", strings({"first", "second"}), "first"},
        {"no strings", strings({}), ""},
        {"empty", scalar(VT_EMPTY, 0), ""},
        {"null", scalar(VT_NULL, 0), ""},
        {"a number", scalar(VT_I4, 42), "42"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(BaseOLLinkConv::VariantText(c.value), c.text) << c.name;
        // The table owns the variants it was built with; clearing one also frees its array and
        // strings.
        VariantClear(&c.value);
    }
}

// An id equal to the conduit's own store, or an empty one, is accepted with 0 but opens nothing.
// The item's message can then not be reached, as OpenItemMessage relies on a store that has been
// opened and cached.
TEST_F(Conv, TheConduitsOwnStoreIsNotOpenedAgainAndAnUncachedStoreGivesNoMessage) {
    const CString storeId = sim::HexText(o().storeEntryId(*store)).c_str();
    conduit->m_szStoreID = storeId;
    EXPECT_EQ(0u, converter->OpenStore(storeId));
    EXPECT_EQ(0u, converter->OpenStore(""));
    EXPECT_EQ(nullptr, converter->m_pItemStore);
    _ContactItem item = NewContact({{"LastName", "Msg"}});
    EXPECT_EQ(nullptr, BaseOLLinkConv::OpenItemMessage(item, MAPI_BEST_ACCESS));

    // With the conduit's id emptied, the same store counts as a different one, so this time it is
    // opened and the message can be fetched. The message reference belongs to the caller.
    conduit->m_szStoreID.Empty();
    EXPECT_EQ(0u, converter->OpenStore(storeId));
    EXPECT_NE(nullptr, converter->m_pItemStore);
    IMessage* message = BaseOLLinkConv::OpenItemMessage(item, MAPI_BEST_ACCESS);
    ASSERT_NE(nullptr, message);
    message->Release();
    // Closing only drops the converter's pointer. The store stays in the cache, which still counts
    // one.
    converter->CloseStore();
    EXPECT_EQ(nullptr, converter->m_pItemStore);
    EXPECT_EQ(1, CMsgStoreCache::Instance().GetCount());
}

}  // namespace
