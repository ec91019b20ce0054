/*
 * Describes the named fields of each Outlook item kind and converts their values to and from text.
 * A message class picks an item kind, the kind picks a table, and a row found by name supplies the
 * property key, the stored type and the kind that steers conversion. Rows marked as computed have
 * no stored property; their text is assembled from other properties of the item. Dates are held as
 * FILETIME ticks in UTC and pass through OLE day numbers when local time is wanted. The tables are
 * built on first use and then shared by all callers.
 */
#include "platform/sim/OutlookSchema.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "platform/win/CivilDate.h"
#include "platform/win/systime.h"

namespace sim {

namespace {

// These helpers keep the table rows short. T addresses a property by its 16-bit tag, while the
// other three pair a number with a property set, so the same number under two sets gives two
// different keys.
PropKey T(uint16_t id) { return PropKey::Tag(id); }
PropKey A(int32_t lid) { return PropKey::Named(kPsetidAddress, lid); }
PropKey P(int32_t lid) { return PropKey::Named(kPsetidAppointment, lid); }
PropKey C(int32_t lid) { return PropKey::Named(kPsetidCommon, lid); }

// A named key made once: interning a name takes a lock and a lookup.
template <PropKey (*Make)(int32_t), int32_t lid>
const PropKey& Interned() {
    // Each pairing of Make and lid instantiates its own function and so its own static:
    // Interned<P, 0x820D> and Interned<C, 0x8503> hold separate keys. Initialization runs once, on
    // the first call, even when threads race.
    static const PropKey key = Make(lid);
    return key;
}

// Short aliases for the table rows. The kind selects how text is parsed and printed, while the kPt
// type beside it is what a parsed value is stamped with. The two may differ: Gender is parsed as a
// Long but typed kPtI2.
constexpr FieldKind kText = FieldKind::Text;
constexpr FieldKind kLong = FieldKind::Long;
constexpr FieldKind kBool = FieldKind::Bool;
constexpr FieldKind kDate = FieldKind::Date;
constexpr FieldKind kWords = FieldKind::Keywords;
constexpr FieldKind kHex = FieldKind::BinaryHex;
constexpr FieldKind kComputed = FieldKind::Computed;

// Only the pointer n is passed on, so the name must outlive the tables; string literals do. TagStr
// and AddrStr build on this and use one number both as the property id and as the dispid.
FieldDef Str(const char* n, PropKey k, int32_t dispid) { return {n, k, kPtString8, kText, dispid}; }
FieldDef TagStr(const char* n, uint16_t id) { return Str(n, T(id), id); }
FieldDef AddrStr(const char* n, int32_t lid) { return Str(n, A(lid), lid); }
// The key stays empty because nothing is stored under a computed field. Its text comes from
// ComputeField, which picks the formula by name, so a new row of this sort also needs a branch
// there or it yields an empty string.
FieldDef Computed(const char* n, int32_t dispid) {
    return {n, PropKey{}, kPtString8, kComputed, dispid, Since::Any, true};
}

// Rows shared by all item kinds. The dispid usually repeats the property id but is a separate
// number: Body is stored under tag 0x1000 and has dispid 0x9100, and Categories is stored under a
// string name with dispid 0x9001.
std::vector<FieldDef> MakeCommon() {
    return {
        {"MessageClass", T(0x001A), kPtString8, kText, 0x001A},
        {"Subject", T(0x0037), kPtString8, kText, 0x0037},
        {"Body", T(0x1000), kPtString8, kText, 0x9100},
        {"Categories", PropKey::Named(kPsPublicStrings, "Keywords"), kPtMvString8, kWords, 0x9001},
        {"Sensitivity", T(0x0036), kPtLong, kLong, 0x0036},
        {"Importance", T(0x0017), kPtLong, kLong, 0x0017},
        {"CreationTime", T(0x3007), kPtSysTime, kDate, 0x3007, Since::Any, true},
        {"LastModificationTime", T(0x3008), kPtSysTime, kDate, 0x3008, Since::Any, true},
        {"Mileage", C(0x8534), kPtString8, kText, 0x8534},
        {"BillingInformation", C(0x8535), kPtString8, kText, 0x8535},
        {"Companies", C(0x8539), kPtMvString8, kWords, 0x8539},
        {"NoAging", C(0x850E), kPtBoolean, kBool, 0x850E},
    };
}

// Starts from a copy of the common rows and appends the contact ones. FindField scans from the
// front and stops at the first matching name, so an appended row that repeated a common name would
// never be reached.
std::vector<FieldDef> MakeContact() {
    std::vector<FieldDef> f = MakeCommon();
    std::vector<FieldDef> more = {
        TagStr("Account", 0x3A00),
        {"Anniversary", T(0x3A41), kPtSysTime, kDate, 0x3A41},
        TagStr("AssistantName", 0x3A30),
        TagStr("AssistantTelephoneNumber", 0x3A2E),
        {"Birthday", T(0x3A42), kPtSysTime, kDate, 0x3A42},
        TagStr("Business2TelephoneNumber", 0x3A1B),
        AddrStr("BusinessAddress", 0x801B),
        AddrStr("BusinessAddressCity", 0x8046),
        AddrStr("BusinessAddressCountry", 0x8049),
        AddrStr("BusinessAddressPostalCode", 0x8048),
        AddrStr("BusinessAddressPostOfficeBox", 0x804A),
        AddrStr("BusinessAddressState", 0x8047),
        AddrStr("BusinessAddressStreet", 0x8045),
        TagStr("BusinessFaxNumber", 0x3A24),
        TagStr("BusinessHomePage", 0x3A51),
        TagStr("BusinessTelephoneNumber", 0x3A08),
        TagStr("CallbackTelephoneNumber", 0x3A02),
        TagStr("CarTelephoneNumber", 0x3A1E),
        {"Children", T(0x3A58), kPtMvString8, kWords, 0x3A58},
        Computed("CompanyAndFullName", 0x8018),
        Computed("CompanyLastFirstNoSpace", 0x8032),
        Computed("CompanyLastFirstSpaceOnly", 0x8033),
        TagStr("CompanyMainTelephoneNumber", 0x3A57),
        TagStr("CompanyName", 0x3A16),
        TagStr("ComputerNetworkName", 0x3A49),
        TagStr("CustomerID", 0x3A4A),
        TagStr("Department", 0x3A18),
        AddrStr("Email1Address", 0x8083),
        AddrStr("Email1AddressType", 0x8082),
        AddrStr("Email1DisplayName", 0x8080),
        {"Email1EntryID", A(0x8085), kPtBinary, kHex, 0x8085, Since::Any, true},
        AddrStr("Email2Address", 0x8093),
        AddrStr("Email2AddressType", 0x8092),
        AddrStr("Email2DisplayName", 0x8090),
        {"Email2EntryID", A(0x8095), kPtBinary, kHex, 0x8095, Since::Any, true},
        AddrStr("Email3Address", 0x80A3),
        AddrStr("Email3AddressType", 0x80A2),
        AddrStr("Email3DisplayName", 0x80A0),
        {"Email3EntryID", A(0x80A5), kPtBinary, kHex, 0x80A5, Since::Any, true},
        AddrStr("FileAs", 0x8005),
        TagStr("FirstName", 0x3A06),
        TagStr("FTPSite", 0x3A4C),
        TagStr("FullName", 0x3001),
        Computed("FullNameAndCompany", 0x8019),
        {"Gender", T(0x3A4D), kPtI2, kLong, 0x3A4D},
        TagStr("GovernmentIDNumber", 0x3A07),
        {"HasPicture", A(0x8015), kPtBoolean, kBool, 0x8015, Since::V2003, true},
        TagStr("Hobby", 0x3A43),
        TagStr("Home2TelephoneNumber", 0x3A2F),
        AddrStr("HomeAddress", 0x801A),
        TagStr("HomeAddressCity", 0x3A59),
        TagStr("HomeAddressCountry", 0x3A5A),
        TagStr("HomeAddressPostalCode", 0x3A5B),
        TagStr("HomeAddressPostOfficeBox", 0x3A5E),
        TagStr("HomeAddressState", 0x3A5C),
        TagStr("HomeAddressStreet", 0x3A5D),
        TagStr("HomeFaxNumber", 0x3A25),
        TagStr("HomeTelephoneNumber", 0x3A09),
        {"IMAddress", A(0x8062), kPtString8, kText, 0x8062, Since::V2002},
        TagStr("Initials", 0x3A0A),
        AddrStr("InternetFreeBusyAddress", 0x80D8),
        TagStr("ISDNNumber", 0x3A2D),
        TagStr("JobTitle", 0x3A17),
        {"Journal", A(0x8025), kPtBoolean, kBool, 0x8025},
        TagStr("Language", 0x3A0C),
        Computed("LastFirstAndSuffix", 0x8036),
        Computed("LastFirstNoSpace", 0x8030),
        Computed("LastFirstNoSpaceAndSuffix", 0x8038),
        Computed("LastFirstNoSpaceCompany", 0x8034),
        Computed("LastFirstSpaceOnly", 0x8031),
        Computed("LastFirstSpaceOnlyCompany", 0x8035),
        TagStr("LastName", 0x3A11),
        Computed("LastNameAndFirstName", 0x8017),
        TagStr("MailingAddress", 0x3A15),
        TagStr("MailingAddressCity", 0x3A27),
        TagStr("MailingAddressCountry", 0x3A26),
        TagStr("MailingAddressPostalCode", 0x3A2A),
        TagStr("MailingAddressPostOfficeBox", 0x3A2B),
        TagStr("MailingAddressState", 0x3A28),
        TagStr("MailingAddressStreet", 0x3A29),
        TagStr("ManagerName", 0x3A4E),
        TagStr("MiddleName", 0x3A44),
        TagStr("MobileTelephoneNumber", 0x3A1C),
        AddrStr("NetMeetingAlias", 0x805F),
        AddrStr("NetMeetingServer", 0x8063),
        TagStr("NickName", 0x3A4F),
        TagStr("OfficeLocation", 0x3A19),
        TagStr("OrganizationalIDNumber", 0x3A10),
        AddrStr("OtherAddress", 0x801C),
        TagStr("OtherAddressCity", 0x3A5F),
        TagStr("OtherAddressCountry", 0x3A60),
        TagStr("OtherAddressPostalCode", 0x3A61),
        TagStr("OtherAddressPostOfficeBox", 0x3A64),
        TagStr("OtherAddressState", 0x3A62),
        TagStr("OtherAddressStreet", 0x3A63),
        TagStr("OtherFaxNumber", 0x3A23),
        TagStr("OtherTelephoneNumber", 0x3A1F),
        TagStr("PagerNumber", 0x3A21),
        TagStr("PersonalHomePage", 0x3A50),
        TagStr("PrimaryTelephoneNumber", 0x3A1A),
        TagStr("Profession", 0x3A46),
        TagStr("RadioTelephoneNumber", 0x3A1D),
        TagStr("ReferredBy", 0x3A47),
        {"SelectedMailingAddress", A(0x8022), kPtLong, kLong, 0x8022},
        TagStr("Spouse", 0x3A48),
        TagStr("Suffix", 0x3A05),
        TagStr("TelexNumber", 0x3A2C),
        TagStr("Title", 0x3A45),
        TagStr("TTYTDDTelephoneNumber", 0x3A4B),
        AddrStr("User1", 0x804F),
        AddrStr("User2", 0x8050),
        AddrStr("User3", 0x8051),
        AddrStr("User4", 0x8052),
        AddrStr("WebPage", 0x802B),
        AddrStr("YomiCompanyName", 0x802E),
        AddrStr("YomiFirstName", 0x802C),
        AddrStr("YomiLastName", 0x802D),
    };
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

// The reminder rows take their keys from the common property set, not the appointment one. Moving
// them to P would address different properties from those that keys::ReminderSet and
// keys::ReminderMinutes use.
std::vector<FieldDef> MakeAppointment() {
    std::vector<FieldDef> f = MakeCommon();
    std::vector<FieldDef> more = {
        {"Start", P(0x820D), kPtSysTime, kDate, 0x820D},
        {"End", P(0x820E), kPtSysTime, kDate, 0x820E},
        {"AllDayEvent", P(0x8215), kPtBoolean, kBool, 0x8215},
        {"IsRecurring", P(0x8223), kPtBoolean, kBool, 0x8223, Since::Any, true},
        {"Location", P(0x8208), kPtString8, kText, 0x8208},
        {"BusyStatus", P(0x8205), kPtLong, kLong, 0x8205},
        {"Duration", P(0x8213), kPtLong, kLong, 0x8213},
        {"ReminderSet", C(0x8503), kPtBoolean, kBool, 0x8503},
        {"ReminderMinutesBeforeStart", C(0x8501), kPtLong, kLong, 0x8501},
    };
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

// Empty parts are skipped together with their separator, so a missing name leaves no stray
// punctuation: {"Lee", ""} with ", " gives "Lee", and {"", "Ann"} gives "Ann".
std::string Join(const std::vector<std::string>& parts, const char* sep) {
    std::string r;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!r.empty()) r += sep;
        r += p;
    }
    return r;
}

// An absent property reads as an empty string, which Join then drops. Only the string member is
// read, so this is meant for text properties.
std::string TextOf(const Item& item, const PropKey& k) {
    const Value* v = item.get(k);
    return v ? v->s : std::string();
}

// The civil date of days since 1970-01-01, into three ints.
void CivilFromDays(int64_t days, int* y, int* m, int* d) {
    const civil::Date date = civil::DateFromDays(days);
    *y = static_cast<int>(date.year);
    *m = date.month;
    *d = date.day;
}

// 1970-01-01 in FILETIME ticks of 100 ns counted from 1601-01-01: 134774 days * 86400 s *
// 10000000.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

}  // namespace

// Matches prefixes without regard to case, so a derived class such as "ipm.contact.custom" is
// still a Contact. Anything unmatched, the empty string and "IPM.Note" included, falls through to
// Mail.
ItemKind KindOfClass(const std::string& messageClass) {
    auto starts = [&](const char* p) { return strncasecmp(messageClass.c_str(), p, strlen(p)) == 0; };
    if (starts("IPM.Contact")) return ItemKind::Contact;
    if (starts("IPM.DistList")) return ItemKind::DistList;
    if (starts("IPM.Appointment")) return ItemKind::Appointment;
    if (starts("IPM.StickyNote")) return ItemKind::Note;
    if (starts("IPM.Post")) return ItemKind::Post;
    return ItemKind::Mail;
}

const std::vector<FieldDef>& CommonFields() {
    static const std::vector<FieldDef> f = MakeCommon();
    return f;
}

// The tables are function statics that nothing here changes after they are built, so references to
// them, and the row pointers FindField hands out, stay valid until program exit. The first call
// builds both the contact and appointment tables, whichever kind is asked for. Kinds without a
// table of their own get the common rows.
const std::vector<FieldDef>& FieldsOf(ItemKind kind) {
    static const std::vector<FieldDef> contact = MakeContact();
    static const std::vector<FieldDef> appointment = MakeAppointment();
    switch (kind) {
    case ItemKind::Contact: return contact;
    case ItemKind::Appointment: return appointment;
    default: return CommonFields();
    }
}

// Compares names without regard to case and returns a pointer into the shared table, which the
// caller must not free. Null means either an unknown name or a field newer than the given version.
const FieldDef* FindField(ItemKind kind, const std::string& name, OutlookVersion version) {
    for (const FieldDef& f : FieldsOf(kind)) {
        if (strcasecmp(f.name, name.c_str()) != 0) continue;
        // A field too new for the version is reported just like an unknown one: IMAddress is not
        // found below V2002, nor HasPicture below V2003. The search ends here instead of trying
        // later rows.
        if (f.since == Since::V2002 && version < OutlookVersion::V2002) return nullptr;
        if (f.since == Since::V2003 && version < OutlookVersion::V2003) return nullptr;
        return &f;
    }
    return nullptr;
}

// Builds the text afresh from the item's current name properties, so it follows any change to
// them. The comparison is case-sensitive, which works because field.name carries the table's
// spelling, not the caller's. A field that matches no branch gives an empty string.
std::string ComputeField(const FieldDef& field, const Item& item) {
    const std::string first = TextOf(item, keys::FirstName());
    const std::string last = TextOf(item, keys::LastName());
    const std::string suffix = TextOf(item, keys::Suffix());
    const std::string company = TextOf(item, keys::CompanyName());
    const std::string full = TextOf(item, keys::DisplayName());
    const std::string name = field.name;
    const std::string lastFirst = Join({last, first}, ", ");
    if (name == "LastNameAndFirstName") return lastFirst;
    if (name == "CompanyAndFullName") return Join({company, full}, "\r\n");
    if (name == "FullNameAndCompany") return Join({full, company}, "\r\n");
    if (name == "CompanyLastFirstNoSpace") return Join({company, last + first}, "\r\n");
    // The inner Join makes the name a single part, so the space sits between last and first while
    // the line break sits only between company and name. With company "Acme", last "Lee" and no
    // first name, the result is "Acme", a line break, "Lee".
    if (name == "CompanyLastFirstSpaceOnly") return Join({company, Join({last, first}, " ")}, "\r\n");
    if (name == "LastFirstAndSuffix") return Join({lastFirst, suffix}, " ");
    if (name == "LastFirstNoSpace") return last + first;
    if (name == "LastFirstNoSpaceAndSuffix") return Join({last + first, suffix}, " ");
    if (name == "LastFirstNoSpaceCompany") return Join({last + first, company}, "\r\n");
    if (name == "LastFirstSpaceOnly") return Join({last, first}, " ");
    if (name == "LastFirstSpaceOnlyCompany") return Join({Join({last, first}, " "), company}, "\r\n");
    return std::string();
}

// The caller must pass the kind that fits the value, since it alone decides which member is read.
// Text and Computed both take the default branch and return the string member.
std::string TextOfValue(const Value& v, FieldKind kind) {
    switch (kind) {
    case FieldKind::Long: return std::to_string(v.i);
    case FieldKind::Bool: return v.i ? "true" : "false";
    case FieldKind::Date: return LocalTimeText(v.i);
    case FieldKind::Keywords: return Join(v.mvs, ", ");
    case FieldKind::BinaryHex: return HexText(v.bin);
    default: return v.s;
    }
}

namespace {
// A day that exists and a time of day (no leap second).
bool IsCivilDateTime(int y, int m, int d, int hh, int mm, int ss) {
    // The month is checked first so that DaysInMonth is asked only about months 1 to 12. The tests
    // for negatives matter because a "%2d" in the callers' sscanf can read "-1".
    if (m < 1 || m > 12 || d < 1 || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59) return false;
    return d <= civil::DaysInMonth(y, m);
}
}  // namespace

// Parses text according to the field's kind and stamps the result with the field's stored type. An
// empty optional means the text does not fit; there is no partial result.
std::optional<Value> ValueOfText(const std::string& text, const FieldDef& field) {
    Value v;
    v.type = field.ptype;
    switch (field.kind) {
    case FieldKind::Text: v.s = text; return v;
    case FieldKind::Long: {
        char* end = nullptr;
        long n = strtol(text.c_str(), &end, 10);
        // Without the empty test, "" would pass as 0, because end would already point at the
        // terminator. Any leftover character fails, so "12x" and "12 " are refused, while strtol
        // skips leading blanks and accepts " 12".
        if (text.empty() || *end) return std::nullopt;
        v.i = n;
        return v;
    }
    case FieldKind::Bool:
        // Only these exact lowercase spellings and digits count; "True" and "yes" are refused.
        if (text == "true" || text == "1") v.i = 1;
        else if (text == "false" || text == "0") v.i = 0;
        else return std::nullopt;
        return v;
    case FieldKind::Date: {
        // The UTC form with "T" and "Z" is tried first and gives ticks directly. Text that fails
        // it is read below as local time.
        if (auto ft = ParseFileTimeText(text)) {
            v.i = *ft;
            return v;
        }
        int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
        char tail = 0;
        // The count tells the forms apart: 3 for a date alone, which leaves the time at midnight,
        // and 6 for a date with a full time. A time cut short gives 4 or 5, and a character after
        // the seconds fills tail and gives 7; these are refused.
        int n = sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &m, &d, &hh, &mm, &ss, &tail);
        if ((n != 3 && n != 6) || y < 1601 || !IsCivilDateTime(y, m, d, hh, mm, ss)) return std::nullopt;
        const double date = static_cast<double>(civil::DaysFromDate(y, m, d) - civil::kOleDateEpoch) +
                            (hh * 3600 + mm * 60 + ss) / 86400.0;
        v.i = FileTimeFromLocalDate(date);
        return v;
    }
    case FieldKind::Keywords: {
        size_t pos = 0;
        // Splits at commas, trims spaces and drops empty parts: "red, , blue" gives "red" and
        // "blue". Empty text skips the loop and gives an empty list, not a failure. After a
        // trailing comma pos equals the size, which substr still allows.
        while (pos <= text.size() && !text.empty()) {
            size_t comma = text.find(',', pos);
            std::string part = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            while (!part.empty() && part.front() == ' ') part.erase(part.begin());
            while (!part.empty() && part.back() == ' ') part.pop_back();
            if (!part.empty()) v.mvs.push_back(part);
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
        return v;
    }
    case FieldKind::BinaryHex: {
        auto b = ParseHexText(text);
        if (!b) return std::nullopt;
        v.bin = *b;
        return v;
    }
    // Computed text is derived from other properties, so there is nowhere to store a value parsed
    // for it.
    case FieldKind::Computed: return std::nullopt;
    }
    return std::nullopt;
}

namespace keys {
// The ids here repeat those in the field tables, and both must change together or a lookup by key
// and one by field name would reach different properties. DisplayName, for one, is the tag behind
// the FullName field.
PropKey MessageClass() { return T(0x001A); }
PropKey Subject() { return T(0x0037); }
PropKey Body() { return T(0x1000); }
PropKey Sensitivity() { return T(0x0036); }
PropKey DisplayName() { return T(0x3001); }
PropKey CreationTime() { return T(0x3007); }
PropKey LastModificationTime() { return T(0x3008); }
PropKey Categories() {
    static const PropKey k = PropKey::Named(kPsPublicStrings, "Keywords");
    return k;
}
PropKey FileAs() { return Interned<A, 0x8005>(); }
PropKey FirstName() { return T(0x3A06); }
PropKey MiddleName() { return T(0x3A44); }
PropKey LastName() { return T(0x3A11); }
PropKey Suffix() { return T(0x3A05); }
PropKey CompanyName() { return T(0x3A16); }
PropKey Birthday() { return T(0x3A42); }
PropKey Anniversary() { return T(0x3A41); }
PropKey BirthdayLink() { return Interned<A, 0x804D>(); }
PropKey AnniversaryLink() { return Interned<A, 0x804E>(); }
PropKey HasPicture() { return Interned<A, 0x8015>(); }
PropKey Start() { return Interned<P, 0x820D>(); }
PropKey End() { return Interned<P, 0x820E>(); }
PropKey AllDayEvent() { return Interned<P, 0x8215>(); }
PropKey IsRecurring() { return Interned<P, 0x8223>(); }
PropKey ReminderSet() { return Interned<C, 0x8503>(); }
PropKey ReminderMinutes() { return Interned<C, 0x8501>(); }
// Looks the name up on each call, since it is known only at run time. It uses the same property
// set as Categories, so the name "Keywords" would address the categories themselves.
PropKey UserField(const std::string& name) { return PropKey::Named(kPsPublicStrings, name); }
}  // namespace keys

// Takes an OLE date in local time: the whole part counts days and the fraction is a time of day
// that runs forward even when the number is negative. Thus -1.25 splits into day -1 and 0.25,
// which is 06:00 on 1899-12-29.
int64_t FileTimeFromLocalDate(double date) {
    const double whole = std::trunc(date);
    const double frac = std::fabs(date - whole);
    int y = 0, m = 0, d = 0;
    CivilFromDays(static_cast<int64_t>(whole) + civil::kOleDateEpoch, &y, &m, &d);
    // Rounded, not truncated, because most times of day have no exact binary fraction and could
    // otherwise come out a second early.
    int64_t secs = static_cast<int64_t>(std::llround(frac * 86400.0));
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = static_cast<int>(secs / 3600);
    tm.tm_min = static_cast<int>(secs / 60 % 60);
    tm.tm_sec = static_cast<int>(secs % 60);
    // A negative value marks daylight saving as unknown, leaving the conversion to work it out for
    // that date. Zero would claim standard time even in summer.
    tm.tm_isdst = -1;
    int64_t t = PlatformMakeTime(&tm);
    // When the platform reports failure, the local fields are converted as if they were UTC, so
    // the caller still gets a time, without any zone offset.
    if (t == -1) {
        t = (static_cast<int64_t>(whole) + civil::kOleDateEpoch) * 86400 + secs;
    }
    return t * 10000000LL + kFileTimeUnixEpoch;
}

// Converts ticks to an OLE date in local time. Fractions of a second are dropped, so the result
// stands for a whole second.
double LocalDateFromFileTime(int64_t ft) {
    int64_t t = ft / 10000000LL - kFileTimeUnixEpoch / 10000000LL;
    if (ft < kFileTimeUnixEpoch && ft % 10000000LL) --t;
    std::tm tm{};
    int y, m, d, hh, mm, ss;
    if (PlatformLocalTime(t, &tm)) {
        y = tm.tm_year + 1900;
        m = tm.tm_mon + 1;
        d = tm.tm_mday;
        hh = tm.tm_hour;
        mm = tm.tm_min;
        ss = tm.tm_sec;
    } else {
        // If the platform cannot convert the time, the UTC fields stand in for local ones,
        // matching the fallback in FileTimeFromLocalDate.
        UtcFromFileTime(ft, &y, &m, &d, &hh, &mm, &ss);
    }
    const double days = static_cast<double>(civil::DaysFromDate(y, m, d) - civil::kOleDateEpoch);
    const double frac = (hh * 3600 + mm * 60 + ss) / 86400.0;
    // Before day zero the time is subtracted, since an OLE fraction counts by magnitude: day -1 at
    // 06:00 is -1.25. Adding it would give -0.75, which reads back as 18:00 on day 0.
    return days >= 0 ? days + frac : days - frac;
}

// Does plain arithmetic with no zone and no range checks, so callers validate the fields first, as
// ParseFileTimeText does. One second past midnight on 1601-01-01 gives 10000000.
int64_t FileTimeFromUtc(int year, int month, int day, int hour, int minute, int second) {
    const int64_t days = civil::DaysFromDate(year, month, day) - civil::kFileTimeEpoch;
    return ((days * 86400) + hour * 3600 + minute * 60 + second) * 10000000LL;
}

void UtcFromFileTime(int64_t ft, int* year, int* month, int* day, int* hour, int* minute, int* second) {
    int64_t secs = ft / 10000000LL;
    // Division truncates toward zero, so times before 1601 need a step down to reach the second
    // they fall in. For ft = -1, secs goes from 0 to -1; the remainder then becomes 86399 and the
    // day -1, giving 1600-12-31 23:59:59.
    if (ft < 0 && ft % 10000000LL) --secs;
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    CivilFromDays(days + civil::kFileTimeEpoch, year, month, day);
    *hour = static_cast<int>(rem / 3600);
    *minute = static_cast<int>(rem / 60 % 60);
    *second = static_cast<int>(rem % 60);
}

// Prints the local form that ValueOfText also accepts, "YYYY-MM-DD HH:MM:SS", for years of four
// digits.
std::string LocalTimeText(int64_t ft) {
    const double date = LocalDateFromFileTime(ft);
    const double whole = std::trunc(date);
    int y = 0, m = 0, d = 0;
    CivilFromDays(static_cast<int64_t>(whole) + civil::kOleDateEpoch, &y, &m, &d);
    // The date came from whole seconds, so rounding recovers the exact second that the binary
    // fraction only approximates.
    const int64_t secs = std::llround(std::fabs(date - whole) * 86400.0);
    char buf[40];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, static_cast<int>(secs / 3600),
             static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    return buf;
}

// Writes UTC with a closing "Z", the form ParseFileTimeText reads back. Ticks below a second are
// lost in the round trip.
std::string FileTimeText(int64_t ft) {
    int y, m, d, hh, mm, ss;
    UtcFromFileTime(ft, &y, &m, &d, &hh, &mm, &ss);
    char buf[40];
    snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, m, d, hh, mm, ss);
    return buf;
}

std::optional<int64_t> ParseFileTimeText(const std::string& text) {
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    char z = 0, tail = 0;
    // Exactly 7 conversions means six numbers and one closing character, which must be "Z".
    // Anything after it fills tail, makes the count 8 and is refused.
    if (sscanf(text.c_str(), "%5d-%2d-%2dT%2d:%2d:%2d%c%c", &y, &m, &d, &hh, &mm, &ss, &z, &tail) != 7 || z != 'Z')
        return std::nullopt;
    // FILETIME starts in 1601, and a signed 64-bit tick count runs out in the year 30828, so the
    // cap of 30000 keeps the multiplication in FileTimeFromUtc from overflowing.
    if (y < 1601 || y > 30000 || !IsCivilDateTime(y, m, d, hh, mm, ss)) return std::nullopt;
    return FileTimeFromUtc(y, m, d, hh, mm, ss);
}

}  // namespace sim
