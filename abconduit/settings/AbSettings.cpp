/*
 * Gives typed access to the contacts keys of the settings map inherited from BaseSettings. Getters
 * fall back to a built-in default when a key is absent or its stored form is not accepted, so
 * callers get usable values without checking for first use. Setters write straight to the map. The
 * address mode takes two steps: a new mode waits under its own key until CommitAddressMode makes
 * it the current one.
 */
#include "abconduit/settings/AbSettings.h"

#include <algorithm>
#include <cstring>

#include "framework/message/LoadMessage.h"
#include "resources/ConduitStrings.h"

namespace {

constexpr const char* kFileAs = "File As";
constexpr const char* kPhonePriority = "PhonePriority";
constexpr const char* kEnableJournal = "Enable Journal";
constexpr const char* kUseEmailAddress = "UseEmailAddress";
constexpr const char* kCustomMap = "CustomMap";
constexpr const char* kAddressMode = "AddressMode";
constexpr const char* kNewAddressMode = "NewAddressMode";
constexpr const char* kCustomMapFile = "CustomZR.txt";

// The order must match the outs and values arrays in GetGalOptions and SetGalOptions, which pair
// keys with arguments by index alone.
constexpr const char* kGalKeys[10] = {"GalEmail", "GalBusiness", "GalHome",    "GalMobile", "GalPager",
                                      "GalFax",   "GalAddress",  "GalCompany", "GalTitle",  "GalBody"};

// The fields of a stored custom map: 4 or 9 triples.
constexpr int kShortMapElements = 12;
constexpr int kFullMapElements = 27;

// The result of GetInt is ignored: value starts as the fallback and is expected to keep it when
// the key is missing.
int IntOr(const SettingsMap& map, LPCSTR key, int fallback) {
    int value = fallback;
    map.GetInt(key, &value);
    return value;
}

// Every entry names a phone kind the conversion knows.
bool IsPhoneTable(const BYTE* table, int count) {
    return std::all_of(table, table + count, [](BYTE kind) { return kind < kdPhonePriorityCount; });
}

}  // namespace

// The first 40 entries arrange kinds 0 to 39 and the rest are 40 to 55 in order, so a 40-byte
// value laid over the front still gets a tail for the newer kinds.
const BYTE AbSettings::s_phonePriorityA[kdPhonePriorityCount] = {
    0,  2,  4,  8,  13, 14, 11, 1,  16, 17, 18, 3,  19, 20, 21, 5,  6,  22, 23, 9,  10, 28, 29, 12, 30, 31, 32, 33,
    34, 35, 36, 15, 37, 38, 39, 7,  24, 25, 26, 27, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55};
// Has the same relative order of kinds 0 to 39 as table A, but the newer kinds are slotted in as
// pairs, such as 40 and 41 right after 18.
const BYTE AbSettings::s_phonePriorityB[kdPhonePriorityCount] = {
    0,  2,  4,  8,  13, 14, 11, 1,  16, 17, 18, 40, 41, 3,  19, 20, 21, 42, 43, 5,  6,  22, 23, 44, 45, 9,  10, 28,
    29, 48, 49, 12, 30, 31, 32, 50, 51, 33, 34, 35, 36, 52, 53, 15, 37, 38, 39, 54, 55, 7,  24, 25, 26, 27, 46, 47};

AbSettings::AbSettings(CString userName, CString dataFolder, int customFieldCount)
    : BaseSettings(userName, dataFolder), m_nCustomFieldCount(customFieldCount) {
    m_nKind = 2;
}

void AbSettings::GetFileAs(int* out) {
    if (out) *out = IntOr(m_settings, kFileAs, 0);
}

void AbSettings::SetFileAs(int fileAs) { m_settings.SetInt(kFileAs, fileAs); }

void AbSettings::GetPhonePriority(BYTE table[kdPhonePriorityCount], BOOL newFormatOnly) {
    if (!table) return;
    BYTE stored[kdPhonePriorityCount];
    std::memcpy(stored, s_phonePriorityA, sizeof stored);
    // The requested length tells the two formats apart, so this relies on GetBytes failing when
    // the stored length differs. The read replaces only the first 40 bytes of stored; entries 40
    // to 55 remain those of table A.
    if (!newFormatOnly && m_settings.GetBytes(kPhonePriority, stored, kdPhonePriorityOldCount) &&
        IsPhoneTable(stored, kdPhonePriorityOldCount)) {
        std::memcpy(table, stored, sizeof stored);
        return;
    }
    // The default goes in first because the attempts below may leave stored partly overwritten;
    // table is replaced only after a full, valid read. The size comes from stored since table is a
    // mere pointer here.
    std::memcpy(table, s_phonePriorityB, sizeof stored);
    if (!newFormatOnly && m_settings.GetBytes(kPhonePriority, stored, kdPhonePriorityCount) &&
        IsPhoneTable(stored, kdPhonePriorityCount))
        std::memcpy(table, stored, sizeof stored);
}

void AbSettings::SetPhonePriority(const BYTE table[kdPhonePriorityCount]) {
    m_settings.SetBytes(kPhonePriority, table, kdPhonePriorityCount);
}

void AbSettings::GetEnableJournal(int* out) {
    if (out) *out = IntOr(m_settings, kEnableJournal, 0);
}

void AbSettings::SetEnableJournal(int on) { m_settings.SetInt(kEnableJournal, on); }

void AbSettings::GetUseEmailAddress(int* out) {
    if (out) *out = IntOr(m_settings, kUseEmailAddress, 1);
}

void AbSettings::SetUseEmailAddress(int on) { m_settings.SetInt(kUseEmailAddress, on); }

// Each array needs room for m_nCustomFieldCount entries. Defaults are written for all of them
// first, then a stored map replaces the leading ones.
void AbSettings::GetCustomMap(CString property[], BOOL udf[], BOOL oneWay[]) {
    if (!property || !udf || !oneWay) return;
    for (int k = 0; k < m_nCustomFieldCount; ++k) {
        if (k < 4) {
            property[k].Format("User%d", k + 1);
        } else {
            // The string ids must be consecutive: the ninth field (k = 8) loads IDS_USER_FIELD_5 +
            // 4.
            property[k] = LoadMessage(IDS_USER_FIELD_5 + static_cast<UINT>(k - 4));
        }
        udf[k] = k >= 4;
        oneWay[k] = FALSE;
    }
    CStringArray list;
    if (!m_settings.GetStringArray(kCustomMap, list)) return;
    int fields = 0;
    if (list.GetSize() == kShortMapElements)
        fields = kShortMapElements / 3;
    else if (list.GetSize() == kFullMapElements)
        fields = kFullMapElements / 3;
    // Guards the callers' arrays when the stored map is longer than the configured count. With 9
    // fields and a 12-element list, only the first 4 are replaced and the other 5 keep their
    // defaults.
    fields = std::min(fields, m_nCustomFieldCount);
    for (int k = 0; k < fields; ++k) {
        property[k] = list[3 * k];
        udf[k] = list[3 * k + 1] == "T";
        oneWay[k] = list[3 * k + 2] == "T";
    }
}

// Writes three strings per field, so 4 fields give 12 and 9 give 27, the two lengths GetCustomMap
// accepts.
void AbSettings::SetCustomMap(const CString property[], const BOOL udf[], const BOOL oneWay[]) {
    if (!property || !udf || !oneWay) return;
    CStringArray list;
    for (int k = 0; k < m_nCustomFieldCount; ++k) {
        list.Add(property[k]);
        list.Add(udf[k] ? "T" : "F");
        list.Add(oneWay[k] ? "T" : "F");
    }
    m_settings.SetStringArray(kCustomMap, list);
}

// The parts are joined without a separator, so the data folder must already end in one.
void AbSettings::GetCustomMapPath(CString& path) { path = m_strDataFolder + kCustomMapFile; }

void AbSettings::GetAddressMode(int* out) {
    if (out) *out = IntOr(m_settings, kAddressMode, 0);
}

void AbSettings::CommitAddressMode(int mode) {
    m_settings.RemoveKey(kNewAddressMode);
    m_settings.SetInt(kAddressMode, mode);
}

void AbSettings::GetNewAddressMode(int* out) {
    int mode = 0;
    GetAddressMode(&mode);
    // mode already holds the current mode, which stands unless a pending one is stored.
    m_settings.GetInt(kNewAddressMode, &mode);
    if (out) *out = mode;
}

void AbSettings::SetNewAddressMode(int mode) {
    int current = 0;
    GetAddressMode(&current);
    // Choosing the current mode again cancels a pending change. With current 0, setting 2 leaves 2
    // pending and IsAddressModeChanged true; setting 0 afterwards removes the pending key.
    if (mode == current) {
        CommitAddressMode(mode);
        return;
    }
    m_settings.SetInt(kNewAddressMode, mode);
}

BOOL AbSettings::IsAddressModeChanged() {
    int current = 0, pending = 0;
    GetAddressMode(&current);
    GetNewAddressMode(&pending);
    return current != pending;
}

void AbSettings::GetGalOptions(int* email, int* business, int* home, int* mobile, int* pager, int* fax,
                               int* address, int* company, int* title, int* body) {
    int* outs[10] = {email, business, home, mobile, pager, fax, address, company, title, body};
    // A caller may pass null for options it does not need.
    for (int i = 0; i < 10; ++i)
        if (outs[i]) *outs[i] = IntOr(m_settings, kGalKeys[i], i == 0 ? 1 : 0);
}

void AbSettings::SetGalOptions(int email, int business, int home, int mobile, int pager, int fax, int address,
                               int company, int title, int body) {
    const int values[10] = {email, business, home, mobile, pager, fax, address, company, title, body};
    for (int i = 0; i < 10; ++i) m_settings.SetInt(kGalKeys[i], values[i]);
}
