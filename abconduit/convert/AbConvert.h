// AbConvert: the contacts converter: a contact record into an Outlook ContactItem and back,
// field by field through the object model. The converter's named properties (where the
// handheld's phones and addresses were placed) and, except under Outlook 98, the e-mail
// entries go through MAPI on the item's message (the e-mail operations are in
// ResolveAddress.cpp).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "outlook/convert/BaseOLLinkConv.h"
#include "platform/mapi/mapix.h"
#include "platform/mfc/CArray.h"

class AbConduit;
class AbSettings;
class GContactsRecord;

constexpr const char* kdModuleAbConvert = "AbConvert";
constexpr const char* kdModuleResolveAddress = "ResolveAddress";

// Outlook's phone slots (16 properties, e-mails 1-3 at 8-10, then 40 user-defined fields)
// and address slots (0-5 user-defined groups, 6-8 business, home, other).
constexpr int kdPhoneSlots = 56;
constexpr int kdAddressSlots = 9;
constexpr int kdNoteLimit = 32767;

// The order in which free handheld phone positions are filled from Outlook's slots: the
// contacts setting "PhonePriority", read by the conduit when it loads its settings.
extern BYTE g_phonePriority[kdPhoneSlots];

class AbConvert : public BaseOLLinkConv {
public:
    AbConvert(CkdCategoryMgr* categories, CkdError* errors, AbSettings* settings);
    ~AbConvert() override;

    DWORD ConvertToOutlook(GRecord* record, COleDispatchDriver& item, BOOL newItem) override;
    DWORD ConvertFromOutlook(GRecord* record, COleDispatchDriver& item) override;
    // As the base; a store change also drops the e-mail tags resolved for the old store.
    DWORD OpenStore(const CString& storeId) override;
    DWORD CloseStore() override;

    // ---- shared by both directions
    // Reloads m_nDisplayPhoneSlot, m_phoneLabels and m_addressSlots from the item's
    // named properties; 0 or 0x101D.
    DWORD ReadLabelProperties(const CString& storeId, const CString& entryId);
    // The slot of the next phone with that label (counted in m_phoneSlotCounts); -1 for
    // a label above 7 or a seventh occurrence.
    int NextPhoneSlot(LONG label);
    // The label of a phone slot; -1 outside 0-55.
    static int LabelOfPhoneSlot(int slot);
    // 0 found (the appointment attached to out), -1 not.
    int FindBirthdayAppointment(_ContactItem& item, GContactsRecord* record, _AppointmentItem& out);
    int FindAnniversaryAppointment(_ContactItem& item, GContactsRecord* record, _AppointmentItem& out);

    // ---- writing
    void SetFileAs(_ContactItem& item, const CString& first, const CString& last, const CString& company);
    DWORD WriteAddresses(GContactsRecord* record, _ContactItem& item);
    BOOL WriteAddressSlot(_ContactItem& item, int slot, const CString parts[5]);
    void WritePhones(GContactsRecord* record, _ContactItem& item);
    void WritePhoneSlot(int slot, const CString& value, _ContactItem& item);
    DWORD WriteCustomFields(GContactsRecord* record, _ContactItem& item);
    void WriteBuiltinProperty(_ContactItem& item, const CString& property, const CString& value);
    DWORD WriteChats(GContactsRecord* record, _ContactItem& item);
    DWORD WriteBirthdayReminder(_ContactItem& item, GContactsRecord* record);
    DWORD WriteAnniversaryReminder(_ContactItem& item, GContactsRecord* record);
    void WritePicture(_ContactItem& item, const CByteArray& picture);
    DWORD WriteSingleAddress(GContactsRecord* record, _ContactItem& item, int addressMode);

    // ---- reading
    DWORD ReadAddresses(GContactsRecord* record, _ContactItem& item);
    BOOL ReadAddressSlot(_ContactItem& item, int slot, CString parts[5]);
    void ReadPhones(GContactsRecord* record, _ContactItem& item);
    void ReadPhoneSlot(int slot, CString& value, _ContactItem& item);
    DWORD ReadCustomFields(GContactsRecord* record, _ContactItem& item);
    void ReadBuiltinProperty(_ContactItem& item, const CString& property, VARIANT* value);
    DWORD ReadChats(GContactsRecord* record, _ContactItem& item);
    DWORD ReadBirthdayReminder(_ContactItem& item, GContactsRecord* record);
    DWORD ReadAnniversaryReminder(_ContactItem& item, GContactsRecord* record);
    void ReadPicture(_ContactItem& item, CByteArray& picture);
    DWORD ReadSingleAddress(GContactsRecord* record, _ContactItem& item, int addressMode);

    // ---- e-mail entries (ResolveAddress.cpp)
    BOOL ResolveEmailPropTags(IMessage* message);
    LPSPropValue ReadEmailProps(COleDispatchDriver& item);
    CString GetEmailAddress(COleDispatchDriver& item, int n);
    static BOOL IsSmtpAddress(const CString& text);
    DWORD WriteEmailAddresses(GContactsRecord* record, COleDispatchDriver& item);
    BOOL WriteEmailAddress(DWORD bit, const CString& text, int first, int* counter);
    BOOL ResolveSmtpAddress(const CString& displayName, const CString& type, const CString& address,
                            const SBinary* entryId, CString& out);
    // The MAPI one-off entry id of an address (display name, type, address).
    static void MakeOneOffEntryId(const CString& name, const CString& type, const CString& address, CByteArray& out);
    // Frees the e-mail tags resolved for the current store.
    void FreeEmailTags();

    int m_nFileAs;
    int m_phoneSlotCounts[8];
    CStringArray m_phoneLabelNames;
    BYTE m_phoneLabels[7];
    BYTE m_addressSlots[3];
    DWORD m_emailPending;
    CString m_emailText[3];
    LPSPropValue m_pEmailValues;
    LPSPropTagArray m_pEmailTags;
    LONG m_nDisplayPhoneSlot;
    CString m_szUpdateMark;
    CString m_szBirthday;
    CString m_szAnniversary;
    std::map<CString, int> m_imServices;
    CString m_szIMField1;
    CString m_szIMField2;

    SPropValue m_emailProps[14];
    ULONG m_nEmailProps;
    SizedSPropTagArray(7, m_emailDeleteTags);
    ULONG m_nEmailDeletes;
    // Set when the item's e-mail entries could not be read: the item is unreadable.
    BOOL m_bEmailUnreadable;
    // Set when the e-mail entries of a record could not be written: the conversion fails.
    BOOL m_bEmailWriteFailed;

private:
    AbConduit* Conduit() const;
    BOOL IsOutlook98() const;
    BOOL IsOutlook2002() const;
    BOOL IsOutlook2003() const;

    // Steps of ConvertToOutlook after the item's store is open.
    DWORD WriteFields(GContactsRecord* record, _ContactItem& item, BOOL newItem);
    void WriteNames(GContactsRecord* record, _ContactItem& item, CString& first, CString& last, CString& company);
    BOOL SettleDate(_ContactItem& item, GContactsRecord* record, BOOL anniversary);
    DWORD WriteLabelProperties(const CString& storeId, const CString& entryId);
    // The item's message by its hex ids (one reference) with the label properties' names
    // resolved into resolved; null after a failed open, which is reported.
    IMAPIProp* OpenLabelMessage(const CString& storeId, const CString& entryId, HRESULT& resolved);
    // Steps of ConvertFromOutlook after the item's store is open.
    DWORD ReadFields(GContactsRecord* record, _ContactItem& item);
    int FindAppointment(_ContactItem& item, const COleDateTime& date, BOOL anniversary, _AppointmentItem& out);
    DWORD WriteReminder(_ContactItem& item, GContactsRecord* record, BOOL anniversary);
    DWORD ReadReminder(_ContactItem& item, GContactsRecord* record, BOOL anniversary);
    // The phone-pass steps of ReadPhones.
    void FillFreePhones(GContactsRecord* record, _ContactItem& item, int freeCount, BYTE work[kdPhoneSlots],
                        LONG* display);
    // The e-mail entry's present value (step 1 of WriteEmailAddress).
    CString PresentEmail(int first) const;
    void SetEmailString(int index, const CString& text);
    void DeleteEmailProp(int index);
    // Adds the record's text to the error collector's entry (3348) with code.
    void AddRecordEntry(DWORD code, GRecord* record, LONG line);
    void AddItemEntry(DWORD code, COleDispatchDriver& item, const CString& more, LONG line);
    void AddThrownAt(DWORD code, LONG line, const CString& text);
    CString RecordText(GRecord* record);

    // What the values of one SetProps call point to, by e-mail property index.
    std::vector<std::string> m_emailStrings;
    std::vector<std::vector<BYTE>> m_emailBinaries;
    std::vector<LONG> m_emailList;
    // What GetEmailAddress gave for each entry before the write.
    CString m_emailShown[3];
};
