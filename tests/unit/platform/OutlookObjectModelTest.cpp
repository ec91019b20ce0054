/*
 * Drives a simulated Outlook through its COM object model and checks the results against the same
 * store seen through MAPI or through the world's own objects. Each test makes a World first and
 * then an Om, whose constructor asks for the running application and keeps the namespace, the
 * Contacts folder and its items. The wrapper classes take over the dispatch pointers that calls
 * return and release them when destroyed. Failures arrive as exceptions, which RaisedBy turns into
 * codes that a test can compare.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "OutlookWorld.h"
#include "SimTestFolder.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/COleVariant.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/outlookom/OutlookApp.h"

using namespace outlook_test;

namespace {

// By Automation convention an optional argument that is left out travels as a VT_ERROR variant
// with this code, not as an empty variant.
COleVariant Missing() { return COleVariant(static_cast<LONG>(DISP_E_PARAMNOTFOUND), VT_ERROR); }

// The object model of the world's Outlook: its NameSpace and the default Contacts folder.
struct Om {
    _NameSpace ns;
    MAPIFolder contacts;
    _Items items;
    Om() {
        LPDISPATCH app = nullptr;
        // A gtest ASSERT returns from its function and cannot be used in a constructor, so a
        // failure here is reported while construction goes on.
        EXPECT_EQ(S_OK, OlGetApplication(&app));
        // This wrapper is local, so the application reference is released when the constructor
        // ends; the members hold references of their own.
        _Application a(app);
        ns.AttachDispatch(a.GetNamespace("MAPI"));
        contacts.AttachDispatch(ns.GetDefaultFolder(10));
        items.AttachDispatch(contacts.GetItems());
    }
    LPDISPATCH NewContact(const char* last, const char* first = "", const char* categories = "") {
        _ContactItem c(items.Add(COleVariant(static_cast<LONG>(2))));
        c.SetLastName(last);
        c.SetFirstName(first);
        // With no categories given the property is not set at all, rather than set to empty text.
        if (*categories) c.SetCategories(categories);
        c.Save();
        // Detaching passes the reference to the caller, who must attach it to a wrapper. Otherwise
        // the destructor of c would release the pointer being returned.
        return c.DetachDispatch();
    }
};

// The scode of the object-model exception a call raises (0 when it raises none).
template <class F>
SCODE RaisedBy(F call) {
    try {
        call();
    } catch (COleDispatchException* e) {
        // The code is copied out before Delete, because MFC exceptions are thrown by pointer and
        // are gone after that call.
        SCODE sc = e->m_scError;
        e->Delete();
        return sc;
    } catch (COleException* e) {
        SCODE sc = e->m_sc;
        e->Delete();
        // A COleException that carries a zero code comes back as E_FAIL, so it is not mistaken for
        // the 0 that means nothing was raised.
        return sc ? sc : E_FAIL;
    }
    return 0;
}

TEST(OutlookObjectModel, AContactMadeThroughTheObjectModelIsSeenByMapiWithItsParentAndCategories) {
    World w;
    {
        // The inner scope makes Om and the item wrappers release their objects before the live
        // counts are compared with zero at the end. For the same reason each MAPI object and
        // buffer taken inside has to be given back by hand.
        Om om;
        // The lambda releases the unsaved item as soon as it returns, and the copy into
        // std::string keeps the text valid after that.
        EXPECT_EQ("", [&] {
            _ContactItem fresh(om.items.Add(Missing()));
            return std::string(fresh.GetEntryID());  // not saved yet: no id
        }());
        _ContactItem c(om.NewContact("Able", "Ann", "Business, VIP"));
        const CString entryId = c.GetEntryID();
        ASSERT_FALSE(entryId.IsEmpty());
        EXPECT_EQ("Ann Able", std::string(c.GetFullName()));
        EXPECT_EQ("Able, Ann", std::string(c.GetFileAs()));
        _ContactItem other(om.NewContact("Baker", "Bea", "Holiday"));
        MAPIFolder parent(c.GetParent());

        LPMAPISESSION s = Logon();
        LPMDB mdb = OpenStore(s, *w.store);
        // The object model writes an entry id as hex text of the binary MAPI id, so parsing that
        // text opens the same folder on the MAPI side.
        IMAPIFolder* f = OpenById<IMAPIFolder>(mdb, *sim::ParseHexText(parent.GetEntryID().str()));
        ASSERT_NE(nullptr, f);
        GUID set = PS_PUBLIC_STRINGS;
        char16_t keywords[] = u"Keywords";
        MAPINAMEID name{&set, MNID_STRING, {}};
        name.Kind.lpwstrName = keywords;
        LPMAPINAMEID names[] = {&name};
        LPSPropTagArray tags = nullptr;
        ASSERT_EQ(S_OK, f->GetIDsFromNames(1, names, MAPI_CREATE, &tags));
        // The value compared is a single string while the column is multi-valued, so a row matches
        // when one of its keywords matches. Case is ignored: "vip" finds Able with "Business,
        // VIP", and Baker with "Holiday" drops out, which leaves the one row expected below. Only
        // the property id is taken from tags, so the buffer can be freed before the query runs.
        SPropValue vip{PROP_TAG(PT_STRING8, PROP_ID(tags->aulPropTag[0])), 0, {}};
        vip.Value.lpszA = const_cast<LPSTR>("vip");
        SRestriction r{};
        r.rt = RES_CONTENT;
        r.res.resContent = {FL_FULLSTRING | FL_IGNORECASE, PROP_TAG(PT_MV_STRING8, PROP_ID(tags->aulPropTag[0])), &vip};
        MAPIFreeBuffer(tags);
        LPMAPITABLE t = nullptr;
        ASSERT_EQ(S_OK, f->GetContentsTable(0, &t));
        // The columns come back in this order, and the checks below read them by position, from
        // row[0] to row[3].
        SizedSPropTagArray(4, cols) = {4, {PR_ENTRYID, PR_PARENT_ENTRYID, PR_MESSAGE_CLASS_A, PR_SUBJECT_A}};
        LPSRowSet rows = nullptr;
        ASSERT_EQ(S_OK, HrQueryAllRows(t, reinterpret_cast<LPSPropTagArray>(&cols), &r, nullptr, 0, &rows));
        ASSERT_EQ(1u, rows->cRows);
        const SPropValue* row = rows->aRow[0].lpProps;
        EXPECT_EQ(entryId.str(), sim::HexText(BinOf(row[0])));
        EXPECT_EQ(parent.GetEntryID().str(), sim::HexText(BinOf(row[1])));  // byte for byte
        EXPECT_STREQ("IPM.Contact", row[2].Value.lpszA);
        EXPECT_STREQ("Ann Able", row[3].Value.lpszA);
        FreeProws(rows);
        t->Release();
        f->Release();
        mdb->Release();
        s->Logoff(0, 0, 0);
        s->Release();
    }
    EXPECT_EQ(0, ComLiveObjectCount());
    EXPECT_EQ(0, MapiLiveBufferCount());
}

TEST(OutlookObjectModel, AnEmailEntryWrittenThroughMapiReadsBackThroughTheObjectModel) {
    World w;
    Om om;
    _ContactItem c(om.NewContact("Able"));
    // Read before the MAPI write, so the last check can show that SaveChanges moved the
    // modification time forward.
    const int64_t before = w.contacts->items[0]->get(sim::keys::LastModificationTime())->i;

    LPMAPISESSION s = Logon();
    LPMDB mdb = OpenStore(s, *w.store);
    IMessage* m = OpenById<IMessage>(mdb, *sim::ParseHexText(c.GetEntryID().str()));
    GUID set = PSETID_Address;
    MAPINAMEID type{&set, MNID_ID, {}}, addr{&set, MNID_ID, {}};
    type.Kind.lID = 0x8082;
    addr.Kind.lID = 0x8083;
    LPMAPINAMEID names[] = {&type, &addr};
    LPSPropTagArray tags = nullptr;
    ASSERT_EQ(S_OK, m->GetIDsFromNames(2, names, MAPI_CREATE, &tags));
    SPropValue vals[2]{};
    // The ids come back in the order of the names asked for, type first and address second, and
    // without a property type, so PROP_TAG adds PT_STRING8 to each.
    vals[0].ulPropTag = PROP_TAG(PT_STRING8, PROP_ID(tags->aulPropTag[0]));
    vals[0].Value.lpszA = const_cast<LPSTR>("SMTP");
    vals[1].ulPropTag = PROP_TAG(PT_STRING8, PROP_ID(tags->aulPropTag[1]));
    vals[1].Value.lpszA = const_cast<LPSTR>("ann@example.com");
    MAPIFreeBuffer(tags);
    ASSERT_EQ(S_OK, m->SetProps(2, vals, nullptr));
    ASSERT_EQ(S_OK, m->SaveChanges(0));
    m->Release();

    // The item is opened again by its id, because c was opened before the MAPI write and this
    // check is about what was stored.
    _ContactItem again(om.ns.GetItemFromID(c.GetEntryID(), Missing()));
    EXPECT_EQ("ann@example.com", std::string(again.GetEmail1Address()));
    EXPECT_EQ("SMTP", std::string(again.GetEmail1AddressType()));
    EXPECT_GT(again.GetLastModificationTime(), sim::LocalDateFromFileTime(before));
    mdb->Release();
    s->Release();
}

TEST(OutlookObjectModel, FindAndFindNextFollowCategoryFiltersAndMatchAQuoteAsText) {
    World w;
    Om om;
    struct Contact {
        const char* last;
        const char* categories;
        const char* palm;
    } contacts[] = {
        {"One", "Business", "Work"},
        {"Two", "Holiday, business", "O'Brien's"},
        {"Three", "Holiday", "Work"},
        {"Four", "", "O'Brien's"},
    };
    for (const Contact& c : contacts) {
        _ContactItem item(om.NewContact(c.last, "", c.categories));
        UserProperties props(item.GetUserProperties());
        UserProperty p(props.Add("PalmPilot Category", 1, Missing(), Missing()));
        p.SetValue(COleVariant(c.palm));
        // NewContact has already saved the item once; the user-defined property was added after
        // that and needs a save of its own.
        item.Save();
    }
    auto found = [&](const char* filter) {
        std::vector<std::string> names;
        _ContactItem item(om.items.Find(filter));
        // FindNext goes on from the last Find on the same collection, so both calls must use
        // om.items. A null dispatch pointer ends the walk, and AttachDispatch releases the item
        // visited before.
        while (item.m_lpDispatch) {
            names.push_back(std::string(item.GetLastName()));
            item.AttachDispatch(om.items.FindNext());
        }
        return names;
    };
    // The names are compared as a list, so their order counts too: it is the order in which the
    // contacts were made. A category filter matches one whole keyword without regard to case, so
    // 'Business' also finds Two through "Holiday, business". Inside quoted text a doubled quote
    // stands for one, which turns 'O''Brien''s' into O'Brien's. A property nobody has matches
    // nothing and raises no error. The two date rows place the saves at or after 10:30 AM on March
    // 15 2004 and before that time on March 16.
    struct Case {
        const char* filter;
        std::vector<std::string> names;
    } cases[] = {
        {"[Categories]='Business'", {"One", "Two"}},
        {"[Categories] = 'Holiday'", {"Two", "Three"}},
        {"[PalmPilot Category]='Work'", {"One", "Three"}},
        {"[PalmPilot Category]='O''Brien''s'", {"Two", "Four"}},
        {"[PalmPilot Category]='O' Or [LastName]='One'", {"One"}},  // the quote ends the text here
        {"[Categories]='Business' And Not ([LastName] = \"Two\")", {"One"}},
        {"[Categories]='Nothing'", {}},
        {"[NoSuchProperty]='x'", {}},
        {"[LastModificationTime]>=March 15 2004 10:30 AM And [LastName]=\"One\"", {"One"}},
        {"[LastModificationTime]>=March 16 2004 10:30 AM", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(c.names, found(c.filter));
    }
    // Text without its closing quote is an error in the filter and raises, unlike an unknown
    // property, which just finds nothing.
    EXPECT_EQ(E_INVALIDARG, RaisedBy([&] { _ContactItem x(om.items.Find("[Categories]='Unterminated")); }));
    // Restrict returns a collection of its own; 'holiday' keeps Two and Three, again without
    // regard to case.
    _Items restricted(om.items.Restrict("[Categories]='holiday'"));
    EXPECT_EQ(2, restricted.GetCount());
}

TEST(OutlookObjectModel, SavingABirthdayKeepsItsYearlyAppointmentFoundBySubject) {
    World w;
    Om om;
    _ContactItem c(om.NewContact("Able", "Ann"));
    COleDateTime birthday(1975, 6, 14, 0, 0, 0);
    c.SetBirthday(birthday.m_dt);
    c.Save();
    MAPIFolder calendar(om.ns.GetDefaultFolder(9));
    _Items appts(calendar.GetItems());
    // The appointment is reached by its subject alone, the contact's full name followed by "'s
    // Birthday". When nothing matches, the wrapper returned holds a null pointer.
    auto find = [&](const char* subject) {
        return _AppointmentItem(appts.Find(subject));
    };
    _AppointmentItem a = find("[Subject] = \"Ann Able's Birthday\"");
    ASSERT_NE(nullptr, a.m_lpDispatch);
    EXPECT_TRUE(a.GetIsRecurring());
    EXPECT_TRUE(a.GetAllDayEvent());
    // The yearly series starts on the date of birth itself, June 14 1975, and not on the next
    // anniversary.
    EXPECT_EQ(birthday.m_dt, a.GetStart());
    a.SetReminderSet(TRUE);
    // Two days in minutes, 2880. The value is read again after the rename to show that the
    // reminder outlives it.
    a.SetReminderMinutesBeforeStart(2 * 1440);
    a.Save();

    // A new name renames the appointment; the reminder stays; no date removes it.
    c.SetFirstName("Anna");
    c.Save();
    EXPECT_EQ(nullptr, find("[Subject] = \"Ann Able's Birthday\"").m_lpDispatch);
    _AppointmentItem renamed = find("[Subject] = \"Anna Able's Birthday\"");
    ASSERT_NE(nullptr, renamed.m_lpDispatch);
    EXPECT_EQ(2 * 1440, renamed.GetReminderMinutesBeforeStart());
    // This value is how the object model writes an empty date. It also reads back as itself, not
    // as 0, so callers must compare with it to see that there is no birthday.
    c.SetBirthday(949998.0);
    c.Save();
    EXPECT_EQ(949998.0, c.GetBirthday());
    EXPECT_EQ(nullptr, find("[Subject] = \"Anna Able's Birthday\"").m_lpDispatch);
}

TEST(OutlookObjectModel, EveryPropertyACustomMapMayNameIsKnownAndVersionsGateTheirMembers) {
    World w;
    Om om;
    _ContactItem c(om.NewContact("Able"));
    // Asks the raw dispatch pointer, so that an unknown name comes back as an HRESULT to compare
    // and not as an exception.
    auto idOf = [&](const char16_t* name, DISPID* id) {
        LPOLESTR n = const_cast<LPOLESTR>(name);
        return c.m_lpDispatch->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_SYSTEM_DEFAULT, id);
    };
    // Names are looked up without regard to case, which the lower-case "fullname" near the end of
    // the list checks.
    const char16_t* twoWay[] = {u"Account", u"Anniversary", u"AssistantName", u"BillingInformation",
                                u"BusinessHomePage", u"Children", u"ComputerNetworkName", u"CustomerID",
                                u"Department", u"FTPSite", u"Gender", u"GovernmentIDNumber", u"Hobby", u"Title",
                                u"Language", u"ManagerName", u"Mileage", u"NickName", u"OfficeLocation",
                                u"OrganizationalIDNumber", u"PersonalHomePage", u"Profession", u"ReferredBy",
                                u"Spouse", u"User1", u"User2", u"User3", u"User4", u"AssistantTelephoneNumber",
                                u"CallbackTelephoneNumber", u"RadioTelephoneNumber", u"TTYTDDTelephoneNumber",
                                u"ISDNNumber", u"TelexNumber", u"BusinessAddressPostOfficeBox",
                                u"HomeAddressPostOfficeBox", u"OtherAddressPostOfficeBox",
                                u"MailingAddressPostOfficeBox", u"MiddleName", u"Birthday", u"WebPage",
                                u"fullname", u"LastNameAndFirstName"};
    for (const char16_t* n : twoWay) {
        DISPID id = 0;
        EXPECT_EQ(S_OK, idOf(n, &id)) << CString(n).GetString();
    }
    // The drivers call by the ids the objects answer.
    struct Known {
        const char16_t* name;
        DISPID id;
    } known[] = {{u"LastName", oldisp::LastName},   {u"Email1Address", oldisp::Email1Address},
                 {u"Categories", oldisp::Categories}, {u"EntryID", oldisp::EntryID},
                 {u"UserProperties", oldisp::UserProperties}, {u"Move", oldisp::Move}};
    for (const Known& k : known) {
        DISPID id = 0;
        EXPECT_EQ(S_OK, idOf(k.name, &id));
        EXPECT_EQ(k.id, id);
    }
    DISPID id = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, idOf(u"NoSuchProperty", &id));

    struct Version {
        sim::OutlookVersion v;
        bool imAddress, picture;
    } versions[] = {{sim::OutlookVersion::V2000, false, false},
                    {sim::OutlookVersion::V2002, true, false},
                    {sim::OutlookVersion::V2003, true, true}};
    for (const Version& v : versions) {
        // The version changes while c stays open, so the same object has to answer by the version
        // in force at each call.
        w.o.version = v.v;
        EXPECT_EQ(v.imAddress, idOf(u"IMAddress", &id) == S_OK);
        EXPECT_EQ(v.picture, idOf(u"HasPicture", &id) == S_OK);
        EXPECT_EQ(v.picture, idOf(u"AddPicture", &id) == S_OK);
        // The wrapper calls by id and not by name, so a member the version lacks fails as not
        // found rather than as an unknown name. In V2003 the call raises nothing, although this
        // contact has no picture to remove.
        EXPECT_EQ(v.picture ? 0 : DISP_E_MEMBERNOTFOUND, RaisedBy([&] { c.RemovePicture(); }));
    }
}

TEST(OutlookObjectModel, ReadOnlyFoldersLockedItemsAndFaultsRaiseWithTheirCodes) {
    World w;
    w.contact("Locked").locked = true;
    Om om;
    _ContactItem c(om.NewContact("Able"));
    w.contacts->readOnly = true;
    // Setting a property raises nothing even while the folder is read-only; the refusal comes at
    // Save. The same Save goes through once the folder can be written again.
    c.SetJobTitle("Chef");
    EXPECT_EQ(E_ACCESSDENIED, RaisedBy([&] { c.Save(); }));
    _ContactItem fresh(om.items.Add(COleVariant(static_cast<LONG>(2))));
    EXPECT_EQ(E_ACCESSDENIED, RaisedBy([&] { fresh.Save(); }));
    w.contacts->readOnly = false;
    EXPECT_EQ(0, RaisedBy([&] { c.Save(); }));

    // A locked item can still be found and its last name read, while asking for its entry id
    // raises MAPI_E_BUSY.
    _ContactItem locked(om.items.Find("[LastName]='Locked'"));
    EXPECT_EQ(MAPI_E_BUSY, RaisedBy([&] { locked.GetEntryID(); }));
    EXPECT_EQ("Locked", std::string(locked.GetLastName()));

    // Faults are placed by the running number of the call. If 4 saves were counted so far, the
    // fault sits on call 6: the next Save is call 5 and passes, the one after it fails. Reading
    // the count first keeps this right however many saves came before.
    const int saves = sim::world().faults.calls("ContactItem.Save");
    sim::world().faults.fail("ContactItem.Save", saves + 2, MAPI_E_NETWORK_ERROR);
    EXPECT_EQ(0, RaisedBy([&] { c.Save(); }));
    EXPECT_EQ(MAPI_E_NETWORK_ERROR, RaisedBy([&] { c.Save(); }));
    // Hex text that names no item is reported as not found, while text that is not hex at all is
    // an invalid argument.
    EXPECT_EQ(MAPI_E_NOT_FOUND, RaisedBy([&] { _ContactItem x(om.ns.GetItemFromID("00", Missing())); }));
    EXPECT_EQ(E_INVALIDARG, RaisedBy([&] { _ContactItem x(om.ns.GetItemFromID("not hex", Missing())); }));
}

TEST(OutlookObjectModel, MoveGivesANewEntryIdCopyLeavesTheSourceAndDeleteGoesToDeletedItems) {
    World w;
    Om om;
    _ContactItem c(om.NewContact("Able"));
    const CString oldId = c.GetEntryID();
    _Folders sub(om.contacts.GetFolders());
    // The second argument sets the kind of folder and so its default message class: 10 gives
    // contacts, and 12 below gives notes.
    MAPIFolder business(sub.Add("Business", COleVariant(static_cast<LONG>(10))));
    EXPECT_EQ("IPM.Contact", std::string(business.GetDefaultMessageClass()));
    MAPIFolder notes(sub.Add("Plain", COleVariant(static_cast<LONG>(12))));
    EXPECT_EQ("IPM.StickyNote", std::string(notes.GetDefaultMessageClass()));
    // Folder names ignore case, both when a new name collides with an existing one and when Item
    // looks a folder up.
    EXPECT_EQ(MAPI_E_COLLISION, RaisedBy([&] { MAPIFolder x(sub.Add("business", Missing())); }));
    MAPIFolder byName(sub.Item(COleVariant("BUSINESS")));
    EXPECT_EQ(business.GetEntryID(), byName.GetEntryID());
    EXPECT_EQ(MAPI_E_NOT_FOUND, RaisedBy([&] { MAPIFolder x(sub.Item(COleVariant("Nope"))); }));

    // The title is left unsaved on purpose of the next step: Move has to carry the pending change
    // along.
    c.SetJobTitle("Moved with its change");
    _ContactItem moved(c.Move(business));
    EXPECT_NE(oldId, moved.GetEntryID());
    EXPECT_EQ("Moved with its change", std::string(moved.GetJobTitle()));
    // After the move c still points at the old item, which now counts as deleted, and the old id
    // opens nothing. Callers must go on with the item Move returned and with its new id.
    EXPECT_EQ(MAPI_E_OBJECT_DELETED, RaisedBy([&] { c.GetLastName(); }));
    EXPECT_EQ(MAPI_E_NOT_FOUND, RaisedBy([&] { _ContactItem x(om.ns.GetItemFromID(oldId, Missing())); }));
    MAPIFolder now(moved.GetParent());
    EXPECT_EQ(business.GetEntryID(), now.GetEntryID());
    EXPECT_EQ(business.GetStoreID(), now.GetStoreID());

    _ContactItem copy(moved.Copy());
    EXPECT_NE(moved.GetEntryID(), copy.GetEntryID());
    _Items inBusiness(business.GetItems());
    // Copy stores the new item at once, with no Save. The collection follows the folder: the same
    // object answers 2 here and 1 after the delete.
    EXPECT_EQ(2, inBusiness.GetCount());
    copy.Delete();
    EXPECT_EQ(1, inBusiness.GetCount());
    MAPIFolder deleted(om.ns.GetDefaultFolder(3));
    // The single item is the deleted copy; the contact that was moved out of Contacts left nothing
    // in this folder.
    EXPECT_EQ(1, _Items(deleted.GetItems()).GetCount());
}

TEST(OutlookObjectModel, UserPropertiesFindInBothFormsAndConvertValuesByType) {
    World w;
    Om om;
    _ContactItem c(om.NewContact("Able"));
    c.SetHobby("Chess");
    UserProperties props(c.GetUserProperties());
    // Passing FALSE as the second argument of Find widens the search to built-in properties. With
    // the argument left out, only user-defined fields are found, so "Hobby" gives null there.
    COleVariant custom(static_cast<SHORT>(FALSE), VT_BOOL);
    EXPECT_EQ(nullptr, props.Find("Hobby", Missing()));  // not a user-defined field
    UserProperty hobby(props.Find("hobby", custom));     // a built-in property
    ASSERT_NE(nullptr, hobby.m_lpDispatch);
    VARIANT chess = hobby.GetValue();
    EXPECT_EQ("Chess", std::string(CString(chess.bstrVal)));
    // The variant returned by GetValue belongs to the caller, who must clear it to free the
    // string.
    VariantClear(&chess);
    EXPECT_EQ(nullptr, props.Find("Mystery", custom));

    // Each row gives the type passed to Add, a value to set and the variant type expected back,
    // which may differ from what went in: the text "12" in a field of type 3 returns as VT_R8 with
    // 12.0. The number is compared for VT_R8 and VT_DATE; a flag is compared with VARIANT_TRUE,
    // and for the list of words only the variant type is checked.
    struct Case {
        const char* name;
        LONG type;
        COleVariant value;
        VARTYPE vt;
        double number;
    } cases[] = {
        {"Count", 3, COleVariant("12"), VT_R8, 12.0},
        {"When", 5, COleVariant(949998.0), VT_DATE, 949998.0},
        {"Flag", 6, COleVariant(true), VT_BOOL, -1},
        {"Words", 11, COleVariant("a, b"), VT_ARRAY | VT_BSTR, 0},
    };
    for (Case& k : cases) {
        UserProperty p(props.Add(k.name, k.type, Missing(), Missing()));
        p.SetValue(k.value);
    }
    c.Save();
    // Opening the item anew by its id checks what the save stored, not what the first wrapper
    // still holds.
    _ContactItem again(om.ns.GetItemFromID(c.GetEntryID(), Missing()));
    UserProperties props2(again.GetUserProperties());
    EXPECT_EQ(4, props2.GetCount());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        UserProperty p(props2.Find(k.name, Missing()));
        ASSERT_NE(nullptr, p.m_lpDispatch);
        EXPECT_EQ(k.type, p.GetType());
        VARIANT v = p.GetValue();
        EXPECT_EQ(k.vt, v.vt);
        if (v.vt == VT_R8) {
            EXPECT_EQ(k.number, v.dblVal);
        } else if (v.vt == VT_DATE) {
            EXPECT_EQ(k.number, v.date);
        } else if (v.vt == VT_BOOL) {
            EXPECT_EQ(VARIANT_TRUE, v.boolVal);
        }
        VariantClear(&v);
    }
    // Of the four fields three remain after the save. The store is looked at directly, to see that
    // both the field and its value are gone.
    UserProperty(props2.Find("Flag", Missing())).Delete();
    again.Save();
    EXPECT_EQ(3u, w.contacts->items[0]->userProps.size());
    EXPECT_EQ(nullptr, w.contacts->items[0]->get(sim::keys::UserField("Flag")));
}

TEST(OutlookObjectModel, PictureAndAttachmentsGoThroughFiles) {
    World w;
    Om om;
    SimTestFolder dir;
    const std::string path = dir.str() + "/ContactPicture.jpg";
    // Six bytes in all: the second hex escape ends at "j", which is no hex digit. The temporary
    // stream closes at the end of this statement, so the file is complete before AddPicture reads
    // it.
    std::ofstream(path, std::ios::binary) << std::string("\xFF\xD8jpeg", 6);
    _ContactItem c(om.NewContact("Able"));
    c.AddPicture(path.c_str());
    c.Save();
    EXPECT_TRUE(c.GetHasPicture());
    Attachments atts(c.GetAttachments());
    ASSERT_EQ(1, atts.GetCount());
    // The picture is kept as an attachment that bears the file's name, and the collection counts
    // from 1. Removing the picture later takes this attachment away with it.
    Attachment a(atts.Item(COleVariant(static_cast<LONG>(1))));
    EXPECT_EQ("ContactPicture.jpg", std::string(a.GetDisplayName()));
    const std::string out = dir.str() + "/saved.jpg";
    a.SaveAsFile(out.c_str());
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string("\xFF\xD8jpeg", 6), std::string(std::istreambuf_iterator<char>(in), {}));
    c.RemovePicture();
    c.Save();
    EXPECT_FALSE(c.GetHasPicture());
    EXPECT_EQ(0, Attachments(c.GetAttachments()).GetCount());

    // The collection fetched before the picture was removed is still usable. The position 3 is
    // kept as given, although no other attachment is left.
    Attachment added(atts.Add(COleVariant(path.c_str()), COleVariant(static_cast<LONG>(1)),
                              COleVariant(static_cast<LONG>(3)), COleVariant("Photo")));
    EXPECT_EQ("Photo", std::string(added.GetDisplayName()));
    EXPECT_EQ(3, added.GetPosition());
    EXPECT_EQ(E_FAIL, RaisedBy([&] { Attachment x(atts.Add(COleVariant("/no/such/file"), Missing(), Missing(), Missing())); }));
}

TEST(OutlookObjectModel, NameSpaceGivesDefaultFoldersFoldersByIdAndTheOfflineState) {
    World w;
    // Gives the store ids of the object model some bytes of their own, so the lookups by folder
    // and store id below have to accept that form.
    w.store->objectModelIdTail = {7, 7};
    Om om;
    struct Case {
        LONG id;
        const char* name;
    } cases[] = {{6, "Inbox"}, {9, "Calendar"}, {10, "Contacts"}};
    for (const Case& c : cases) {
        MAPIFolder f(om.ns.GetDefaultFolder(c.id));
        EXPECT_EQ(c.name, std::string(f.GetName()));
        MAPIFolder byId(om.ns.GetFolderFromID(f.GetEntryID(), COleVariant(f.GetStoreID())));
        EXPECT_EQ(c.name, std::string(byId.GetName()));
    }
    MAPIFolder inbox(om.ns.GetDefaultFolder(6));
    MAPIFolder root(inbox.GetParent());
    EXPECT_EQ("Personal Folders", std::string(root.GetName()));
    _Folders tops(om.ns.GetFolders());
    EXPECT_EQ(1, tops.GetCount());
    // The object model's store id differs in bytes from the store's own entry id.
    EXPECT_NE(sim::HexText(w.o.storeEntryId(*w.store)), root.GetStoreID().str());
    EXPECT_FALSE(om.ns.GetOffline());
    w.o.offline = true;
    EXPECT_TRUE(om.ns.GetOffline());

    // Once Outlook stops, asking for the application returns an error code, while a call on the
    // namespace held from before raises a different one, RPC_E_DISCONNECTED.
    w.o.running = false;
    LPDISPATCH none = nullptr;
    EXPECT_EQ(MK_E_UNAVAILABLE, OlGetApplication(&none));
    EXPECT_EQ(RPC_E_DISCONNECTED, RaisedBy([&] { MAPIFolder x(om.ns.GetDefaultFolder(10)); }));
}

}  // namespace
