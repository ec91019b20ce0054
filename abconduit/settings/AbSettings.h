// AbSettings: the settings store of the contacts conduit: the base store plus the contacts
// keys ("File As", "PhonePriority", "Enable Journal", "UseEmailAddress", "CustomMap",
// "AddressMode" with its pending "NewAddressMode", and the ten "Gal" keys).
#pragma once
#include "state/BaseSettings.h"

// Entries of a phone priority table: the phone-kind numbers 0 to 55 in the order in which
// the Outlook phone and e-mail fields are offered to the handheld's phone slots.
constexpr int kdPhonePriorityCount = 56;
// The stored length of the old format of "PhonePriority".
constexpr int kdPhonePriorityOldCount = 40;
// The custom fields of a contact record.
constexpr int kdCustomFieldCount = 9;

class AbSettings : public BaseSettings {
public:
    AbSettings(CString userName, CString dataFolder, int customFieldCount);

    void GetFileAs(int* out);
    void SetFileAs(int fileAs);
    // The stored table (40 bytes: followed by entries 40-55 of the old built-in table;
    // 56 bytes), else the built-in default; with newFormatOnly always the default. A stored
    // table naming a phone kind above 55 is not used.
    void GetPhonePriority(BYTE table[kdPhonePriorityCount], BOOL newFormatOnly);
    void SetPhonePriority(const BYTE table[kdPhonePriorityCount]);
    void GetEnableJournal(int* out);
    void SetEnableJournal(int on);
    // 1: a non-SMTP e-mail entry goes to the handheld as the SMTP address found for it;
    // 0: as its display name.
    void GetUseEmailAddress(int* out);
    void SetUseEmailAddress(int on);
    // Fields 1 to the custom-field count: the Outlook property, whether it is a user-defined
    // field, whether it maps one way (Outlook to handheld). A stored map of 4 or 9 fields
    // replaces the defaults of those fields; any other is ignored.
    void GetCustomMap(CString property[], BOOL udf[], BOOL oneWay[]);
    void SetCustomMap(const CString property[], const BOOL udf[], const BOOL oneWay[]);
    void GetCustomMapPath(CString& path);

    void GetAddressMode(int* out);
    // Drops the pending mode and stores mode as the current one.
    void CommitAddressMode(int mode);
    // The current mode, overridden by the pending one.
    void GetNewAddressMode(int* out);
    // Equal to the current mode: committed; else left pending.
    void SetNewAddressMode(int mode);
    BOOL IsAddressModeChanged();

    // "GalEmail" (1) and the nine other "Gal" keys (0 each).
    void GetGalOptions(int* email, int* business, int* home, int* mobile, int* pager, int* fax, int* address,
                       int* company, int* title, int* body);
    void SetGalOptions(int email, int business, int home, int mobile, int pager, int fax, int address, int company,
                       int title, int body);

    // The built-in phone priority tables: A goes with a stored 40-byte value, B is the default.
    static const BYTE s_phonePriorityA[kdPhonePriorityCount];
    static const BYTE s_phonePriorityB[kdPhonePriorityCount];

    int m_nCustomFieldCount;
};
