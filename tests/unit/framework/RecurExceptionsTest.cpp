/*
 * Checks single exceptions to a recurring record and the list that holds them. An exception has a
 * date, a deleted flag and property overrides kept by id; the list keeps its exceptions by date
 * and hands out pointers to the ones it holds, so a test can change an entry after adding it. A
 * parent record stands behind both, giving values that are not overridden and the field names in
 * summary texts. Iteration and seeking share one position inside the list or exception, so the
 * helpers that collect ids or dates restart it. The later tests cover merging, the stored layout,
 * damaged bytes and copies.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/recur/CkdExceptions.h"
#include "platform/mfc/COleDateTime.h"
#include "unit/framework/RecordTestSupport.h"

using namespace record_test;

namespace {

// Six fields, numbered 1 to 6, of which only Subject (2) gets a value. The table member comes
// first because the record is created from it and stays in it, so a Parent must outlive the
// exceptions built on its record.
struct Parent {
    TableWith t{new ListSchema({{VT_DATE, "Start", 1}, {VT_BSTR, "Subject", 1}, {VT_I4, "Level", 1},
                                {VT_I4, "Other", 1}, {VT_I4, "Four", 1}, {VT_I4, "Five", 1}})};
    CkdBaseRecord* record = t.New();
    Parent() { record->SetField(2, CString("Lunch")); }
};

// Sets the tag along with the value, because vt decides which member of the variant's union is
// read.
COleVariant Long(LONG v) {
    COleVariant value;
    value.vt = VT_I4;
    value.lVal = v;
    return value;
}

// Noon, so that midnight of the same day is a different moment, lying between two neighbouring
// exceptions.
COleDateTime March(int day) { return COleDateTime(2007, 3, day, 12, 0, 0); }

// Collects ids until the status is no longer 0. The call that finds no more must also set the id
// to 0xFFFFFFFF, which is checked here for each test that uses the helper.
std::vector<DWORD> Ids(CkdException& e) {
    std::vector<DWORD> ids;
    e.BeginProperties();
    DWORD id = 0;
    COleVariant value;
    while (e.GetNextProperty(&id, &value).GetStatus() == 0) ids.push_back(id);
    EXPECT_EQ(id, 0xFFFFFFFFu);
    return ids;
}

// Restarts the list's own iteration and runs it to the end, so a position set earlier by the
// caller is lost. The last call must null the pointer.
std::vector<COleDateTime> Dates(CkdExceptions& list) {
    std::vector<COleDateTime> dates;
    list.BeginIteration();
    CkdException* e = nullptr;
    while (list.GetNext(&e).GetStatus() == 0) dates.push_back(e->GetOriginalDate());
    EXPECT_EQ(e, nullptr);
    return dates;
}

TEST(RecurExceptions, OverridesStayInIdOrderOnePerId) {
    Parent p;
    CkdException e(p.record, March(1), 0);
    e.SetProperty(5, Long(50));
    e.SetProperty(2, Long(20));
    // Parent's schema ends at field 6, yet id 9 is accepted: an override's id need not name a
    // field.
    e.SetProperty(9, Long(90));
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(Ids(e), (std::vector<DWORD>{2, 5, 9}));
    // Setting an id already held replaces its value, 50 by 55, and adds no second entry.
    e.SetProperty(5, Long(55));
    EXPECT_EQ(Ids(e), (std::vector<DWORD>{2, 5, 9}));
    COleVariant value;
    ASSERT_EQ(e.GetProperty(5, &value, FALSE).GetStatus(), 0);
    EXPECT_EQ(value.lVal, 55);
    e.RemoveProperty(2);
    EXPECT_EQ(Ids(e), (std::vector<DWORD>{5, 9}));
}

TEST(RecurExceptions, PropertyLookupFallsBackToTheParentRecord) {
    Parent p;
    CkdException e(p.record, March(1), 0);
    // Filled with a number first, so the check on the type shows that the lookup replaced it with
    // the parent's text.
    COleVariant value = Long(1);
    ASSERT_EQ(e.GetProperty(2, &value, TRUE).GetStatus(), 0);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(CString(value.bstrVal), "Lunch");
    // Without fall-back a missing override is status 2, and the caller's variant is emptied rather
    // than left as it was.
    EXPECT_EQ(e.GetProperty(3, &value, FALSE).GetStatus(), 2);
    EXPECT_EQ(value.vt, VT_EMPTY);

    // A deleted occurrence takes no overrides and is asked without fall-back in vain.
    CkdException deleted(p.record, March(2), 1);
    // The call reports success but stores nothing, so status 0 alone does not prove that an
    // override was kept.
    EXPECT_EQ(deleted.SetProperty(3, Long(7)).GetStatus(), 0);
    EXPECT_EQ(deleted.GetPropertyCount(), 0);
    // For a deleted occurrence the lookup returns 0 and leaves the variant alone, so the 42 put in
    // here must survive.
    value = Long(42);
    EXPECT_EQ(deleted.GetProperty(3, &value, FALSE).GetStatus(), 0);
    EXPECT_EQ(value.lVal, 42);

    // Dates are kept to the whole second.
    COleVariant when;
    when.vt = VT_DATE;
    // Dates count in days, so 0.3 / 86400 adds three tenths of a second. The stored value must
    // equal 10:00:00 exactly, not just closely.
    when.date = COleDateTime(2007, 3, 1, 10, 0, 0).m_dt + 0.3 / 86400.0;
    e.SetProperty(1, when);
    e.GetProperty(1, &value, FALSE);
    EXPECT_EQ(value.date, COleDateTime(2007, 3, 1, 10, 0, 0).m_dt);
}

TEST(RecurExceptions, ExceptionsStayInDateOrderOnePerDate) {
    Parent p;
    CkdExceptions list(p.record);
    CkdException* e3 = nullptr;
    CkdException* e1 = nullptr;
    CkdException* e2 = nullptr;
    // Added as 3, 1, 2, so date order cannot come from the order of the calls.
    list.Add(March(3), 0, &e3);
    list.Add(March(1), 0, &e1);
    list.Add(March(2), 0, &e2);
    EXPECT_EQ(Dates(list), (std::vector<COleDateTime>{March(1), March(2), March(3)}));
    e2->SetProperty(3, Long(7));

    // A date already held hands back the exception held, with the caller's changes.
    CkdException* again = nullptr;
    // The same moment as e2 but with the other flag: the list returns e2 itself, still carrying
    // the override set above, and the count stays 3.
    list.Add(March(2), 1, &again);
    EXPECT_EQ(again, e2);
    LONG count = 0;
    list.GetCount(&count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(again->GetPropertyCount(), 1);

    // Starts as a non-null dummy, so a null afterwards shows that Find wrote it. The dummy is
    // never dereferenced.
    CkdException* found = reinterpret_cast<CkdException*>(1);
    list.Find(COleDateTime(2007, 3, 2, 0, 0, 0), &found);  // between two exceptions
    EXPECT_EQ(found, nullptr);
    list.Find(March(3), &found);
    EXPECT_EQ(found, e3);

    // Seeking, unlike finding, accepts a date with no exception and stops at the next one:
    // midnight on March 2 leads to the exception at noon that day.
    list.SeekToDate(COleDateTime(2007, 3, 2, 0, 0, 0));
    CkdException* next = nullptr;
    list.GetNext(&next);
    EXPECT_EQ(next, e2);
    // Past the last exception the seek leaves nothing to read, so the next call gives status 2 and
    // null.
    list.SeekToDate(COleDateTime(2007, 4, 1, 0, 0, 0));
    EXPECT_EQ(list.GetNext(&next).GetStatus(), 2);
    EXPECT_EQ(next, nullptr);

    list.Remove(March(1));
    EXPECT_EQ(Dates(list), (std::vector<COleDateTime>{March(2), March(3)}));
}

TEST(RecurExceptions, MergeAddsMissingOverridesAndRefusesConflicts) {
    Parent p;
    CkdException mine(p.record, March(1), 0);
    mine.SetProperty(4, Long(1));
    CkdException theirs(p.record, March(1), 0);
    theirs.SetProperty(3, Long(9));
    // The same id with the same value is no conflict, so the merge only adds id 3.
    theirs.SetProperty(4, Long(1));
    ASSERT_EQ(mine.Merge(theirs).GetStatus(), 0);
    EXPECT_EQ(Ids(mine), (std::vector<DWORD>{3, 4}));

    // Id 4 now holds 2 against 1 in the target, which makes the merge fail instead of picking
    // either value.
    CkdException conflicting(p.record, March(1), 0);
    conflicting.SetProperty(4, Long(2));
    EXPECT_EQ(HeadCode(mine.Merge(conflicting)), 0xA00062E0u);

    CkdExceptions list(p.record);
    CkdException* held = nullptr;
    list.Add(March(1), 0, &held);
    held->SetProperty(5, Long(5));
    CkdExceptions other(p.record);
    CkdException* o1 = nullptr;
    CkdException* o2 = nullptr;
    other.Add(March(1), 0, &o1);
    o1->SetProperty(3, Long(3));
    other.Add(March(4), 1, &o2);
    // Both rules of a list merge at once: March 1 is in both lists, so its overrides 3 and 5 are
    // joined in the exception already held, and March 4 is only in the other list, so it is added.
    // The pointer held stays valid throughout.
    ASSERT_EQ(list.Merge(other).GetStatus(), 0);
    EXPECT_EQ(Dates(list), (std::vector<COleDateTime>{March(1), March(4)}));
    EXPECT_EQ(Ids(*held), (std::vector<DWORD>{3, 5}));
}

TEST(RecurExceptions, ArchiveLayoutAndLoading) {
    Parent p;
    CkdException deleted(p.record, March(1), 1);
    std::vector<BYTE> bytes = Store([&](CArchive& ar) { deleted.Serialize(ar); });
    // A date takes 12 bytes, a 4-byte status and an 8-byte value, and the flag takes 1. A deleted
    // exception has no overrides and stores no count for them.
    EXPECT_EQ(bytes.size(), 13u);  // the date and the flag, no count

    CkdExceptions list(p.record);
    CkdException* e = nullptr;
    list.Add(March(2), 0, &e);
    e->SetProperty(2, Long(3));
    e->SetProperty(4, Long(4));
    list.Add(March(1), 1, &e);
    std::vector<BYTE> stored = Store([&](CArchive& ar) { list.Serialize(ar); });
    CkdExceptions loaded(p.record);
    Load(stored, [&](CArchive& ar) { loaded.Serialize(ar); });
    EXPECT_TRUE(loaded == list);
    // The deleted March 1 comes first although it was added last. The names Subject and Other are
    // those of fields 2 and 4 in the parent's schema.
    EXPECT_EQ(loaded.GetSummaryText(FALSE),
              "Exc <03/01/2007 12:00:00:DELETED>Exc <03/02/2007 12:00:00:NOT DELETED>-[<2,Subject,><4,Other,>]-");

    // A repeated date keeps the first exception read.
    std::vector<BYTE> twice;
    // Builds a list's bytes by hand, a 4-byte count followed by the exceptions, because a list
    // itself never holds one date twice.
    AppendDword(twice, 2);
    std::vector<BYTE> one = Store([&](CArchive& ar) {
        CkdException x(p.record, March(5), 0);
        x.SetProperty(3, Long(1));
        x.Serialize(ar);
    });
    std::vector<BYTE> two = Store([&](CArchive& ar) { CkdException(p.record, March(5), 1).Serialize(ar); });
    twice.insert(twice.end(), one.begin(), one.end());
    twice.insert(twice.end(), two.begin(), two.end());
    CkdExceptions first(p.record);
    Load(twice, [&](CArchive& ar) { first.Serialize(ar); });
    LONG count = 0;
    first.GetCount(&count);
    ASSERT_EQ(count, 1);
    first.BeginIteration();
    first.GetNext(&e);
    // The first one read was not deleted and the second was, so the flag tells which of them was
    // kept.
    EXPECT_FALSE(e->IsDeleted());

    // Damage: a bad date status, a count beyond the data, a cut archive.
    std::vector<BYTE> badStatus = stored;
    // Bytes 0 to 3 are the list's count, so byte 4 starts the first exception's date status.
    badStatus[4] = 7;
    std::vector<BYTE> hugeCount = stored;
    // The stored count is 02 00 00 00; with three bytes overwritten it reads as 0x00FFFFFF, over
    // 16 million exceptions.
    hugeCount[0] = 0xFF;
    hugeCount[1] = 0xFF;
    hugeCount[2] = 0xFF;
    for (const auto& damaged : {badStatus, hugeCount, std::vector<BYTE>(stored.begin(), stored.end() - 1)}) {
        CkdExceptions target(p.record);
        try {
            Load(damaged, [&](CArchive& ar) { target.Serialize(ar); });
            // Reached only if the load did not throw. It doesn't end the test, so the other
            // damaged inputs still run.
            ADD_FAILURE();
        } catch (CkdError& err) {
            EXPECT_EQ(HeadCode(err), 0xA00062E0u);
        }
    }
}

TEST(RecurExceptions, EqualityAndAssignment) {
    Parent p;
    CkdExceptions a(p.record);
    CkdException* e = nullptr;
    a.Add(March(1), 0, &e);
    e->SetProperty(3, Long(1));
    // The copy has exceptions of its own: changing the override found through b must leave a as it
    // was, and so make the two unequal.
    CkdExceptions b(a, p.record);
    EXPECT_TRUE(a == b);
    b.Find(March(1), &e);
    e->SetProperty(3, Long(2));
    EXPECT_TRUE(a != b);
    b = a;
    EXPECT_TRUE(a == b);
    try {
        CkdExceptions none;
        FAIL();
    } catch (CkdError& err) {
        EXPECT_EQ(HeadCode(err), 0xA00062B0u);
    }
}

}  // namespace
