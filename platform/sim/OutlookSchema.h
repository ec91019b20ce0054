// The object-model properties of Outlook's items and where each is stored, shared by the
// object model (platform/outlookom) and the world file's readable "fields".
#pragma once
#include <string>
#include <vector>

#include "platform/sim/Outlook.h"

namespace sim {

enum class ItemKind { Contact, Appointment, Note, Mail, DistList, Post };

// The kind of an item from its message class.
ItemKind KindOfClass(const std::string& messageClass);

enum class FieldKind {
    Text,      // PT_STRING8
    Long,      // PT_LONG (or PT_I2 when the tag says so)
    Bool,      // PT_BOOLEAN
    Date,      // PT_SYSTIME, seen as a local DATE; absent reads as 4501-01-01
    Keywords,  // PT_MV_STRING8, seen as one text joined with ", "
    BinaryHex, // PT_BINARY, seen as upper-case hex text
    Computed,  // read-only, made from other fields
};

enum class Since { Any, V2002, V2003 };

struct FieldDef {
    const char* name;
    PropKey key;
    uint16_t ptype;
    FieldKind kind;
    int32_t dispid;
    Since since = Since::Any;
    bool readOnly = false;
};

// Fields every item has (Subject, Body, Categories, Sensitivity, times...).
const std::vector<FieldDef>& CommonFields();
// Fields of one kind of item, its common fields included.
const std::vector<FieldDef>& FieldsOf(ItemKind kind);
// By name, ignoring case; null when the kind has no such field (or not in this version).
const FieldDef* FindField(ItemKind kind, const std::string& name, OutlookVersion version);

// Computed contact fields (FullName parts and the composed name forms).
std::string ComputeField(const FieldDef& field, const Item& item);

// Text of a stored value as the world file shows it, and back.
std::string TextOfValue(const Value& v, FieldKind kind);
std::optional<Value> ValueOfText(const std::string& text, const FieldDef& field);

// Keys of the properties the store itself uses.
namespace keys {
PropKey MessageClass();
PropKey Subject();
PropKey Body();
PropKey Sensitivity();
PropKey DisplayName();  // FullName
PropKey CreationTime();
PropKey LastModificationTime();
PropKey Categories();  // "Keywords"
PropKey FileAs();
PropKey FirstName();
PropKey MiddleName();
PropKey LastName();
PropKey Suffix();
PropKey CompanyName();
PropKey Birthday();
PropKey Anniversary();
PropKey BirthdayLink();     // entry id of the contact's birthday appointment
PropKey AnniversaryLink();  // entry id of the contact's anniversary appointment
PropKey HasPicture();
PropKey Start();
PropKey End();
PropKey AllDayEvent();
PropKey IsRecurring();
PropKey ReminderSet();
PropKey ReminderMinutes();
PropKey UserField(const std::string& name);
}  // namespace keys

// Local time (the process's time zone) <-> FILETIME, through the platform clock's rules.
// A DATE is days since 1899-12-30; 949998.0 (4501-01-01) stands for no date.
constexpr double kNoDate = 949998.0;
int64_t FileTimeFromLocalDate(double date);
double LocalDateFromFileTime(int64_t ft);
// "YYYY-MM-DD HH:MM:SS" in local time.
std::string LocalTimeText(int64_t ft);

}  // namespace sim
