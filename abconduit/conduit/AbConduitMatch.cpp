// Whether a handheld record and an Outlook record are the same contact: equality with the
// pictures set aside, and the field-level merge of the recovery sync; and the contact's
// lines of the record dump.
#include <vector>

#include "abconduit/conduit/AbConduit.h"
#include "framework/gmodel/GRecordFields.h"
#include "framework/message/AppendNumber.h"
#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsSchema.h"
#include "platform/mfc/COleVariant.h"
#include "state/CategoryLinks.h"

using F = GContactsSchema;

namespace {

// A picture field without bytes counts as no picture.
bool HasPicture(const GRecord* record) {
    CByteArray picture;
    record->GetField(F::kPicture, &picture);
    return picture.GetSize() > 0;
}

}  // namespace

// Field values one record takes from the other for a while, given back on demand.
class Borrowed {
public:
    // The record is not owned and must outlive this object. Destruction gives nothing back:
    // borrowed values stay in the record unless GiveBack is called.
    explicit Borrowed(GRecord* record) : m_record(record) {}
    // The record takes field i of the other record; its own value is kept.
    void Take(int i, const GRecord* from) {
        // The own value is saved before the field is touched, an empty one included, so that
        // GiveBack can clear the field again.
        m_saved.emplace_back(i, COleVariant());
        m_record->GetFieldValue(i, m_saved.back().second);
        COleVariant theirs;
        from->GetFieldValue(i, theirs);
        // VT_EMPTY marks a field without a value, which is cleared rather than set.
        if (theirs.vt == VT_EMPTY)
            m_record->ClearField(i);
        else
            m_record->SetFieldValue(i, theirs);
    }
    void GiveBack() {
        // Runs backwards so that a field taken twice ends with its first value: if A was replaced
        // by B and then by C, B is restored first and A last.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second.vt == VT_EMPTY)
                m_record->ClearField(it->first);
            else
                m_record->SetFieldValue(it->first, it->second);
        }
        // With the list empty, a second GiveBack does nothing.
        m_saved.clear();
    }
    bool Any() const { return !m_saved.empty(); }

private:
    GRecord* m_record;
    std::vector<std::pair<int, COleVariant>> m_saved;
};

namespace {

COleDateTime DateOf(const GRecord* record, int i) {
    COleDateTime value;
    record->GetField(i, &value);
    return value;
}
CString TextOf(const GRecord* record, int i) {
    CString value;
    record->GetField(i, &value);
    return value;
}

// Birthday or anniversary: a record without the date takes the other's with its alarm;
// equal dates share the handheld's alarm.
void MergeDate(GRecord* h, GRecord* o, int date, int hasAlarm, int amount, Borrowed& hTook, Borrowed& oTook,
               bool& hTookAny, bool& oTookAny) {
    // A value of 0.0 stands for no date. If both are missing, the first branch applies and the
    // handheld takes Outlook's alarm fields. Two different dates are left alone for the final
    // comparison to judge.
    const COleDateTime hd = DateOf(h, date), od = DateOf(o, date);
    if (hd.m_dt == 0.0) {
        hTook.Take(date, o);
        hTook.Take(hasAlarm, o);
        hTook.Take(amount, o);
        hTookAny = true;
    } else if (od.m_dt == 0.0) {
        oTook.Take(date, h);
        oTook.Take(hasAlarm, h);
        oTook.Take(amount, h);
        oTookAny = true;
    } else if (hd.m_dt == od.m_dt && hd.GetStatus() == od.GetStatus()) {
        oTook.Take(hasAlarm, h);
        oTook.Take(amount, h);
        oTookAny = true;
    }
}

}  // namespace

// If both have a picture, a takes b's for the comparison. The borrowed picture stays in the record
// on TRUE and is given back on FALSE.
BOOL AbConduit::RecordsEqual(GRecord* a, GRecord* b) {
    Borrowed aTook(a), bTook(b);
    if (HasPicture(b))
        aTook.Take(F::kPicture, b);
    else if (HasPicture(a))
        bTook.Take(F::kPicture, a);
    if (*a == *b) return TRUE;
    aTook.GiveBack();
    bTook.GiveBack();
    return FALSE;
}

CString AbConduit::MatchKey(GRecord* record) { return TextOf(record, F::kName); }

// The base match decides first. If it fails and merging is allowed, two records of the same name
// get a trial merge: they exchange fields through Borrowed objects and are then compared as a
// whole. What oSetAside took is given back in either case, the rest only if the comparison fails.
BOOL AbConduit::MatchRecords(GRecord* h, GRecord* o, BOOL noMerge) {
    if (BaseConduit::MatchRecords(h, o, noMerge)) {
        if (m_bCategorySchemeChanged) SetMatchStatuses(h, o, m_bCatUpdateFromOL);
        CopyPalmBlob(h, o);
        return TRUE;
    }
    if (noMerge || TextOf(h, F::kName) != TextOf(o, F::kName)) return FALSE;

    // What o takes only for the comparison.
    Borrowed oSetAside(o);
    // A refusal comes before anything is borrowed, so this return has nothing to undo.
    if (!MergeCategories(h, o, oSetAside)) return FALSE;
    // Differences in phones, display phone, custom fields and chat entries do not stop a match,
    // since o shows h's values during the comparison.
    for (int n = 0; n < F::kPhoneCount; ++n) {
        oSetAside.Take(F::kPhoneLabelID + n, h);
        oSetAside.Take(F::kPhone + n, h);
    }
    oSetAside.Take(F::kDisplayPhone, h);
    for (int n = 0; n < F::kCustomCount; ++n) oSetAside.Take(F::kCustom + n, h);
    for (int n = 0; n < 2; ++n) {
        oSetAside.Take(F::kChatLabelID + n, h);
        oSetAside.Take(F::kChat + n, h);
    }
    // Only in these cases are address differences overlooked as well; otherwise the addresses take
    // part in the comparison.
    if (m_bUpgradeFromOldProduct || (m_bNoRelationships && m_syncProps.m_FirstDevice == 0)) {
        for (int n = 0; n < F::kAddressCount; ++n)
            for (int field : {F::kAddressLabelID, F::kAddress, F::kCity, F::kState, F::kZipCode, F::kCountry})
                oSetAside.Take(field + n, h);
    }

    // What each record takes for good when the merge succeeds.
    Borrowed hTook(h), oTook(o);
    Borrowed hNote(h), oNote(o);
    bool hWriteBack = false, oWriteBack = false;
    const CString hn = TextOf(h, GSchema::kBody), on = TextOf(o, GSchema::kBody);
    // A note that is the beginning of the other takes the longer text: "Call" against "Call
    // Monday" becomes "Call Monday". An empty note is the beginning of any text. Notes that differ
    // in another way stay as they are.
    if (hn.GetLength() < on.GetLength() && on.Left(hn.GetLength()) == hn) {
        hNote.Take(GSchema::kBody, o);
    } else if (hn.GetLength() > on.GetLength() && hn.Left(on.GetLength()) == on) {
        oNote.Take(GSchema::kBody, h);
        oWriteBack = true;
    }
    MergeDate(h, o, F::kBirthday, F::kBirthdayHasAlarm, F::kBirthdayAlarmAmount, hTook, oTook, hWriteBack,
              oWriteBack);
    MergeDate(h, o, F::kAnniversary, F::kAnniversaryHasAlarm, F::kAnniversaryAlarmAmount, hTook, oTook, hWriteBack,
              oWriteBack);
    const CString web = TextOf(h, F::kWebPage);
    // The handheld's page stands only if it begins with "http:", in upper or lower case. Otherwise
    // Outlook's value replaces it, even an empty one.
    if (web.IsEmpty() || web.Left(5).CompareNoCase("http:") != 0) {
        if (web != TextOf(o, F::kWebPage)) {
            hTook.Take(F::kWebPage, o);
            hWriteBack = true;
        }
    }
    // Outlook's picture wins when both records have one.
    if (HasPicture(o)) {
        hTook.Take(F::kPicture, o);
        hWriteBack = true;
    } else if (HasPicture(h)) {
        oTook.Take(F::kPicture, h);
        oWriteBack = true;
    }

    // The comparison must run while o still holds the values set aside. They go back right after
    // it, before either return, so that o keeps its own phones, category and other such fields.
    const bool equal = *h == *o;
    oSetAside.GiveBack();
    if (!equal) {
        hTook.GiveBack();
        oTook.GiveBack();
        hNote.GiveBack();
        oNote.GiveBack();
        return FALSE;
    }
    // A new custom map decides the direction first, then a changed category scheme. With neither,
    // a handheld record in category 0 receives the Outlook version, and one in another category
    // sends its own.
    if (m_bCustomMapChanged && m_bNewCustomMapValid)
        SetMatchStatuses(h, o, m_bCustomMapToHandheld);
    else if (m_bCategorySchemeChanged)
        SetMatchStatuses(h, o, m_bCatUpdateFromOL);
    else
        SetMatchStatuses(h, o, kdCategoryOf(h) == 0);
    // The marks are set only here because a failed merge must leave no request to rewrite a
    // record.
    if (hWriteBack) h->SetWriteBack(true);
    if (oWriteBack) o->SetWriteBack(true);
    CopyPalmBlob(h, o);
    return TRUE;
}

// toHandheld: the Outlook version goes to the handheld (h unchanged, o modified); else the
// handheld version goes to Outlook.
void AbConduit::SetMatchStatuses(GRecord* h, GRecord* o, BOOL toHandheld) {
    if (toHandheld) {
        h->SetUnchanged();
        o->SetModified();
    } else {
        h->SetModified();
        o->SetUnchanged();
    }
}

// Both successful ways out of MatchRecords call this, so a matched Outlook record carries the
// handheld's blob whichever direction was chosen.
void AbConduit::CopyPalmBlob(GRecord* h, GRecord* o) {
    CByteArray blob;
    h->GetPalmBlob(&blob);
    o->SetPalmBlob(blob);
}

// Two records of the root folder in two different real categories are not the same
// contact; otherwise o takes h's category for the comparison.
BOOL AbConduit::MergeCategories(GRecord* h, GRecord* o, Borrowed& oSetAside) {
    CategoryLinks& links = m_settings.m_categoryLinks;
    auto linkOf = [&](LONG index) {
        CategoryLink* link = nullptr;
        // An index without a link falls back to the unfiled link. The result can still be null,
        // which the caller checks.
        if (!links.FindByIndex(static_cast<BYTE>(index), &link)) links.EnsureUnfiledLink(&link);
        return link;
    };
    const LONG hc = kdCategoryOf(h), oc = kdCategoryOf(o);
    const CategoryLink* hl = linkOf(hc);
    const CategoryLink* ol = linkOf(oc);
    // TRUE only means that the merge may go on. Outside the root folder nothing is borrowed, so
    // the categories stay part of the comparison.
    if (!hl || !ol || hl->m_nKind != kdLinkRoot || ol->m_nKind != kdLinkRoot) return TRUE;
    // Categories 3 and 5 refuse the match; with 3 and 0 the match goes on, and o takes h's
    // category.
    if (hc != oc && hc != 0 && oc != 0) return FALSE;
    oSetAside.Take(GSchema::kCategoryIdx, h);
    return TRUE;
}

void AbConduit::DumpRecord(GRecord* record, CString& out) {
    BaseConduit::DumpRecord(record, out);
    // A private record is shown by its ids and status only.
    if (!record || record->IsPrivate()) return;
    // Tells the catch block which group of fields was being written.
    int step = 0;
    // The lines are made without the formatter: a dump of every record runs to megabytes.
    auto number = [&](long value) { KdAppendDecimal(out, value); };
    auto field = [&](int i) { out += TextOf(record, i).GetString(); };  // as "%s" writes it
    auto text = [&](LPCSTR label, int i) {
        out += label;
        field(i);
        out += '\n';
    };
    auto numbered = [&](LPCSTR label, int n, int i) {
        out += label;
        number(n);
        out += ": ";
        field(i);
        out += '\n';
    };
    try {
        step = 1;
        text("\tName: ", F::kName);
        text("\tFirst: ", F::kFirst);
        text("\tTitle: ", F::kTitle);
        text("\tCompany: ", F::kCompany);
        step = 2;
        for (int n = 0; n < F::kPhoneCount; ++n) {
            // Reset on each pass, so that a label left unset by GetField shows as 0 and not as the
            // previous phone's.
            LONG label = 0;
            record->GetField(F::kPhoneLabelID + n, &label);
            out += "\tPhone ";
            number(n);
            out += ": <";
            number(label);
            out += "> ";
            field(F::kPhone + n);
            out += '\n';
        }
        step = 3;
        for (int n = 0; n < F::kAddressCount; ++n) {
            LONG label = 0;
            record->GetField(F::kAddressLabelID + n, &label);
            out += "\tAddress Label ";
            number(n);
            out += ": ";
            number(label);
            out += '\n';
            numbered("\tAddress ", n, F::kAddress + n);
            numbered("\tCity ", n, F::kCity + n);
            numbered("\tState ", n, F::kState + n);
            numbered("\tZipCode ", n, F::kZipCode + n);
            numbered("\tCountry ", n, F::kCountry + n);
        }
        step = 4;
        text("\tNote: ", GSchema::kBody);
        out += "\tIsPrivate: ";
        number(static_cast<int>(record->IsPrivate()));
        out += '\n';
        step = 5;
        for (int n = 0; n < F::kCustomCount; ++n) numbered("\tCustom ", n, F::kCustom + n);
        step = 6;
        LONG display = 0;
        record->GetField(F::kDisplayPhone, &display);
        out += "\tDisplayPhone: ";
        number(display);
    } catch (...) {
        // The lines written so far stay in the dump. A failure among the addresses, for example,
        // ends it with "Failed dumping record at 3".
        CString line;
        line.Format("\tFailed dumping record at %d\n", step);
        out += line;
    }
}
