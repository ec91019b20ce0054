/*
 * Checks the recurrence pattern: its dates, its types with their limits, its summary text, and
 * copying and archiving. A pattern is built on a parent record and the numbers of that record's
 * start and end fields, from which it takes its first dates. It has no type until one of the Make
 * calls gives it one together with its attributes; after that, single setters and getters work
 * only where the type has the attribute. Refused values and attributes come back as errors with
 * different codes, while a failed construction or load throws.
 */
#include <gtest/gtest.h>

#include <functional>

#include "framework/recur/CkdRecur.h"
#include "platform/mfc/COleDateTime.h"
#include "unit/framework/RecordTestSupport.h"

using namespace record_test;

namespace {

// A record with a start date (field 1) and an end date (field 2).
struct Parent {
    TableWith t{new ListSchema({{VT_DATE, "Start", 1}, {VT_DATE, "End", 1}, {VT_I4, "Other", 1}})};
    // Created after the table it comes from. Only the start field is filled, so field 2 stays
    // empty even when a pattern names it as the end field.
    CkdBaseRecord* record = t.New();
    explicit Parent(const COleDateTime& start = COleDateTime(2007, 3, 15, 9, 30, 0)) {
        record->SetField(1, start);
    }
};

// Takes the getter as a member pointer, so one helper reads each attribute. The error is dropped;
// a getter that refuses leaves the -1 in place.
LONG Get(const CkdRecur& r, CkdError (CkdRecur::*getter)(LONG*) const) {
    LONG value = -1;
    (r.*getter)(&value);
    return value;
}

TEST(RecurPattern, NewPatternDates) {
    Parent p;
    // With -1 in place of an end field the parent's start is not taken over: the date stays 0.0
    // and the pattern does not count as endless.
    CkdRecur plain(CkdRecur::kCalendar, p.record, 1, -1);
    EXPECT_EQ(plain.GetPatternType(), CkdRecur::kNone);
    COleDateTime start;
    ASSERT_EQ(plain.GetPatternStartDate(&start).GetStatus(), 0);
    EXPECT_EQ(start.m_dt, 0.0);
    EXPECT_FALSE(plain.HasNoEndDate());

    // With an end field given, the start becomes the parent's day at midnight, and an end in the
    // year 4001 stands for no end.
    CkdRecur ended(CkdRecur::kCalendar, p.record, 1, 2);
    ended.GetPatternStartDate(&start);
    EXPECT_EQ(start, COleDateTime(2007, 3, 15, 0, 0, 0));
    EXPECT_TRUE(ended.HasNoEndDate());
    COleDateTime end;
    ended.GetPatternEndDate(&end);
    EXPECT_EQ(end, COleDateTime(4001, 3, 15, 9, 30, 0));  // with the start's time of day

    // The end takes its month and day from the start, but 4001 is not a leap year, so February 29
    // has to become February 28.
    Parent leap(COleDateTime(2004, 2, 29, 8, 0, 0));
    CkdRecur fromLeap(CkdRecur::kTasks, leap.record, 1, 2);
    fromLeap.GetPatternEndDate(&end);
    EXPECT_EQ(end, COleDateTime(4001, 2, 28, 8, 0, 0));

    // The start field must be a readable date.
    try {
        // Field 3 is a number field. The code may stand anywhere in the error's chain, hence
        // HasCode.
        CkdRecur bad(CkdRecur::kCalendar, p.record, 3, 2);
        FAIL();
    } catch (CkdError& err) {
        EXPECT_TRUE(HasCode(err, 0xA00062E0u));
    }
}

TEST(RecurPattern, MakeOperationsAndTheirLimits) {
    Parent p;
    CkdRecur r(CkdRecur::kCalendar, p.record, 1, 2);
    // The calls are wrapped so that they run in the loop below, one by one, on the same pattern;
    // each case therefore starts from what the one before left. The limits appear as pairs either
    // side of an edge, such as 999 and 1000 days or 99 and 100 weeks. In day masks Sunday is bit
    // 0, so 0x3E (2+4+8+16+32) is Monday to Friday, and 128 lies beyond the seven days.
    struct Case {
        const char* what;
        std::function<CkdError()> make;
        DWORD code;
    } cases[] = {
        {"daily 999", [&] { return r.MakeDaily(999); }, 0},
        {"daily 1000", [&] { return r.MakeDaily(1000); }, 0x200062ACu},
        {"daily 0", [&] { return r.MakeDaily(0); }, 0x200062ACu},
        {"weekly 99 M-F", [&] { return r.MakeWeekly(99, 0x3E); }, 0},
        {"weekly 100", [&] { return r.MakeWeekly(100, 0x3E); }, 0x200062ACu},
        {"weekly no day", [&] { return r.MakeWeekly(1, 0); }, 0x200062ACu},
        {"weekly mask 128", [&] { return r.MakeWeekly(1, 128); }, 0x200062ACu},
        {"monthly day 31", [&] { return r.MakeMonthly(1, 31); }, 0},
        {"monthly day 32", [&] { return r.MakeMonthly(1, 32); }, 0x200062ACu},
        {"monthly-nth last Friday", [&] { return r.MakeMonthlyNth(2, 5, 0x20); }, 0},
        {"monthly-nth instance 0", [&] { return r.MakeMonthlyNth(2, 0, 0x20); }, 0x200062ACu},
        {"yearly interval 2", [&] { return r.MakeYearly(2, 1, 1); }, 0x200062ACu},
        {"yearly February 29", [&] { return r.MakeYearly(1, 29, 2); }, 0},
        {"yearly-nth", [&] { return r.MakeYearlyNth(1, 1, 0x02, 9); }, 0},
        {"yearly-nth month 0", [&] { return r.MakeYearlyNth(1, 1, 0x02, 0); }, 0x200062ACu},
    };
    // A success has no entries, so HeadCode gives the 0 listed for it; the text names the failing
    // case.
    for (const Case& c : cases) EXPECT_EQ(HeadCode(c.make()), c.code) << c.what;
}

TEST(RecurPattern, YearlyDayIsCheckedAgainstTheMonth) {
    Parent p;
    CkdRecur r(CkdRecur::kCalendar, p.record, 1, 2);
    // February 30 is refused, but the call is not undone: the pattern is now yearly in month 2,
    // with day 1 in place of the refused day. A caller can't count on the old pattern after an
    // error.
    EXPECT_EQ(HeadCode(r.MakeYearly(1, 30, 2)), 0x200062ACu);
    EXPECT_EQ(r.GetPatternType(), CkdRecur::kYearly);
    EXPECT_EQ(Get(r, &CkdRecur::GetMonthOfYear), 2);
    EXPECT_EQ(Get(r, &CkdRecur::GetDayOfMonth), 1);
    EXPECT_EQ(Get(r, &CkdRecur::GetInterval), 1);

    ASSERT_EQ(r.MakeYearly(1, 31, 1).GetStatus(), 0);
    ASSERT_EQ(r.SetMonthOfYear(4).GetStatus(), 0);
    EXPECT_EQ(Get(r, &CkdRecur::GetDayOfMonth), 30);  // lowered to April's days
    ASSERT_EQ(r.SetMonthOfYear(13).GetStatus(), 0);
    EXPECT_EQ(Get(r, &CkdRecur::GetDayOfMonth), 0);
    // A yearly pattern takes no interval but 1, through the setter as well as through MakeYearly.
    EXPECT_EQ(HeadCode(r.SetInterval(2)), 0x200062ACu);
}

TEST(RecurPattern, AttributesBelongToTheirPatternTypes) {
    Parent p;
    CkdRecur r(CkdRecur::kCalendar, p.record, 1, 2);
    // Handed to the getters that must refuse; it still has to be 77 at the end, as they may not
    // touch the output.
    LONG value = 77;
    EXPECT_EQ(HeadCode(r.GetInterval(&value)), 0x200062AAu);  // no pattern yet
    r.MakeDaily(3);
    EXPECT_EQ(HeadCode(r.GetDayOfWeekMask(&value)), 0x200062AAu);
    EXPECT_EQ(HeadCode(r.GetDayOfMonth(&value)), 0x200062AAu);
    EXPECT_EQ(HeadCode(r.SetInstance(2)), 0x200062AAu);
    EXPECT_EQ(HeadCode(r.SetMonthOfYear(2)), 0x200062AAu);
    EXPECT_EQ(HeadCode(r.SetDayOfWeekMask(0)), 0x200062ACu);  // the value is checked first
    // 1 is a valid mask, so this gets past the value check, and the error is now about the type: a
    // daily pattern has no days of the week.
    EXPECT_EQ(HeadCode(r.SetDayOfWeekMask(1)), 0x200062AAu);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(Get(r, &CkdRecur::GetInterval), 3);
}

TEST(RecurPattern, DatesAfter3999MeanNoEnd) {
    Parent p;
    CkdRecur r(CkdRecur::kCalendar, p.record, 1, -1);
    // The year 4000 is refused for a start, while for an end a late date is accepted and turned
    // into no end.
    EXPECT_EQ(HeadCode(r.SetPatternStartDate(COleDateTime(4000, 1, 1, 0, 0, 0))), 0x200062ACu);
    ASSERT_EQ(r.SetPatternStartDate(COleDateTime(2007, 6, 2, 13, 0, 0)).GetStatus(), 0);
    ASSERT_EQ(r.SetPatternEndDate(COleDateTime(2008, 1, 1, 0, 0, 0)).GetStatus(), 0);
    EXPECT_FALSE(r.HasNoEndDate());
    r.SetPatternEndDate(COleDateTime(5000, 1, 1, 0, 0, 0));
    EXPECT_TRUE(r.HasNoEndDate());
    COleDateTime end;
    r.GetPatternEndDate(&end);
    // Put together from two sources: June 2 comes from the pattern's start, and 9:30 from the
    // parent's start field, not the 13:00 passed to the pattern.
    EXPECT_EQ(end, COleDateTime(4001, 6, 2, 9, 30, 0));
}

TEST(RecurPattern, SummaryTexts) {
    Parent p;
    CkdRecur r(CkdRecur::kCalendar, p.record, 1, 2);
    // 0x12 is 0x02 + 0x10. The text has one place per day from Sunday on, with a dash for a day
    // not set, which gives -M--R--.
    r.MakeWeekly(2, 0x12);  // Monday and Thursday
    EXPECT_EQ(r.GetSummaryText(FALSE), "Weekly <Interval 2, Days -M--R--> <Start 03/15/2007 00:00:00, No End Date>");
    r.SetPatternEndDate(COleDateTime(2007, 12, 31, 0, 0, 0));
    // 0x2A is 2 + 8 + 32: Monday, Wednesday and Friday. Instance 5 is written as Last.
    r.MakeMonthlyNth(1, 5, 0x2A);
    EXPECT_EQ(r.GetSummaryText(FALSE),
              "MonthlyNth <Interval 1, Nth Last, Day -M-W-F-> <Start 03/15/2007 00:00:00, End 12/31/2007 00:00:00>");
    EXPECT_EQ(CkdRecur::DaysText(0), "(NONE)");
    EXPECT_EQ(CkdRecur::InstanceName(6), "**INVALID**");
    r.MakeYearly(1, 4, 7);
    // The first 38 characters end just inside the date part, which the checks above already cover.
    EXPECT_EQ(r.GetSummaryText(FALSE).Left(38), "Yearly <Inteval 1, Day 4, Month 7> <St");
}

TEST(RecurPattern, CopiesCompareAndArchive) {
    Parent p;
    CkdRecur r(CkdRecur::kCalendar, p.record, 1, 2);
    r.MakeMonthly(3, 15);
    CkdException* e = nullptr;
    r.AddException(COleDateTime(2007, 4, 15, 9, 30, 0), 0, &e);
    COleVariant value;
    value.vt = VT_I4;
    value.lVal = 5;
    e->SetProperty(3, value);

    // A second parent with the same field values: the copy must belong to it and still equal the
    // original, so equality does not depend on which parent record is used.
    Parent other;
    CkdRecur copy(r, other.record);
    EXPECT_TRUE(copy == r);
    EXPECT_EQ(copy.GetParentRecord(), other.record);
    // One attribute, day 16 against 15, is enough to make them differ.
    copy.MakeMonthly(3, 16);
    EXPECT_FALSE(copy == r);

    std::vector<BYTE> bytes = Store([&](CArchive& ar) { r.Serialize(ar); });
    // 11 fields of 4 bytes but the byte, two dates of 12, then the exceptions.
    ASSERT_GE(bytes.size(), 4u * 10 + 1 + 24 + 4);
    // 1.0f is 0x3F800000, stored lowest byte first as 00 00 80 3F.
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[3], 0x3F);  // version 1.0
    // Starts with type 0, no date fields and no exceptions, so what compares equal below was read
    // from the archive.
    CkdRecur loaded(0, other.record, 0, -1);
    Load(bytes, [&](CArchive& ar) { loaded.Serialize(ar); });
    EXPECT_TRUE(loaded == r);
    EXPECT_TRUE(loaded.IsEqual(r, TRUE));

    std::vector<BYTE> newer = bytes;
    newer[3] = 0x40;  // version 2.0
    // The second input stops after 30 bytes, well short of the 69 that the fields, dates and
    // exception count need.
    for (const auto& damaged : {newer, std::vector<BYTE>(bytes.begin(), bytes.begin() + 30)}) {
        CkdRecur target(0, other.record, 0, -1);
        try {
            Load(damaged, [&](CArchive& ar) { target.Serialize(ar); });
            ADD_FAILURE();
        } catch (CkdError& err) {
            EXPECT_EQ(HeadCode(err), 0xA00062E0u);
        }
    }
}

TEST(RecurPattern, DefaultConstructionThrows) {
    try {
        CkdRecur r;
        FAIL();
    } catch (CkdError& err) {
        EXPECT_EQ(HeadCode(err), 0xA00062B0u);
    }
}

}  // namespace
