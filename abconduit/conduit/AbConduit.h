// AbConduit: the contacts conduit, the base conduit made concrete for the handheld's
// Contacts database and Outlook's contact items.
#pragma once
#include "engine/BaseConduit.h"

struct AbRawFields;
class GContactsRecord;
class Borrowed;

constexpr const char* kdModuleAbConduit = "AbConduit";

class AbConduit : public BaseConduit {
public:
    AbConduit(PROGRESSFN progress, CSyncProperties* props, HINSTANCE instance);
    ~AbConduit() override;

    // "       Name, First, Company", each part cut (20, 20 and 30 characters).
    void DescribeRecord(GRecord* record, char text[128]) override;
    // The conduit's name (string 3302).
    void GetDisplayName(char* buffer, int length) override;
    // The item's FileAs; "***unable to get item description***" and FALSE when it cannot be read.
    BOOL DescribeOutlookItem(COleDispatchDriver& item, CString& text) override;
    // Restricts the link folder's contents to the current link's filter categories (none
    // while the recovery pass matches records or when the link has no filter).
    HRESULT RestrictFolderTable(IMAPITable* table) override;
    // The entries of the Global Address List into "OLModified" as records of the current
    // link's category. 0; 0x1039 when a record could not be made; -1 when an error entry was
    // collected (already flushed). An import that ends early keeps the link's records.
    DWORD ImportGlobalAddressList() override;
    // The base operation; a change of store first forgets the converter's per-store tags.
    int OpenLinkFolder() override;
    // The record's name from its own bytes: the parse, then "Name, First (Company)".
    void DescribeRawRecord(CRawRecordInfo* raw, CString& out) override;

    // A changed custom field map checked against Outlook (ValidateCustomMap): -1 when the
    // user chose to stop, 0x1013 or 0x1022 after an exception; Outlook is left untouched.
    DWORD OnBeforeEmptyLinkFolders() override;
    // The contacts keys after the base settings.
    DWORD LoadSettings() override;
    // The base reasons, a changed address mode and a changed custom field map.
    BOOL IsUpdateSyncNeeded() override;
    void AdoptNewSettings() override;
    // The base commit, then the custom field map and the address mode.
    void SaveSyncSettings(CString creator) override;
    // Equal with the pictures set aside: the record without a picture keeps the other's.
    BOOL RecordsEqual(GRecord* a, GRecord* b) override;
    // The recovery's field-level merge of a handheld record h and an Outlook record o.
    BOOL MatchRecords(GRecord* h, GRecord* o, BOOL noMerge) override;
    // The common part and the contact's fields; a private record by its ids only.
    void DumpRecord(GRecord* record, CString& out) override;
    // The custom field map carried in the relationships archive: per field the label of
    // "OLModified", the property, the user-defined and the one-way flag. 0, or -1 after an
    // archive failure (entered; the map read so far is not taken).
    DWORD LoadArchiveExtra(CArchive& ar, LONG version) override;
    DWORD SaveArchiveExtra(CArchive& ar) override;

    // Reads the raw record's strings, values and blocks; FALSE when it does not parse (what
    // was read before stays in the fields).
    static BOOL ParseRawRecord(const CRawRecordInfo* raw, AbRawFields* fields);
    // "Name, First (Company)" from the parsed strings; a record without any of them is
    // dumped to the debug log and named "Unable to get information from record.".
    void GetRawRecordName(CRawRecordInfo* raw, const AbRawFields* fields, CString& text);

    void SetMatchStatuses(GRecord* h, GRecord* o, BOOL toHandheld);
    void CopyPalmBlob(GRecord* h, GRecord* o);
    BOOL MergeCategories(GRecord* h, GRecord* o, Borrowed& oSetAside);
    // Checks a changed custom field map against Outlook once per run, through the
    // converter's m_userProperties, and adopts it; 0 to go on, -1 when the user chose to
    // stop, 0x1013 or 0x1022 after an exception.
    int ValidateCustomMap();
    // Reads "customZR.txt" (else "custom.txt") of the HotSync folder into the new custom map.
    // Only a file with an update option and four to nine field lines gives a new map (a file
    // of fewer than nine is completed from the current map); a faulty file is reported in
    // the logs and leaves the map unchanged, nothing to update.
    void ReadCustomMapFile();

    // The update sync's part of the contacts settings: the base changes, then the address
    // mode and custom map remaps; the first failure is returned.
    DWORD ApplySettingChanges() override;
    // A changed address mode: every Outlook record's first address is taken from its item
    // again in the new mode and the related handheld record takes the three addresses
    // (a modified one copied to "Conflicts" first) and the rewrite mark.
    DWORD RemapAddresses();
    // A changed custom field map: the Outlook records' custom fields are read again under
    // the map, then copied between the related records in the direction of the file's
    // update option, the receiving record marked for rewriting.
    DWORD RemapCustomFields();
    // Steps of the remaps. Records of a Global Address List link have no item: skipped.
    DWORD RemapLinkOf(GRecord* record, CategoryLink** out);
    DWORD AttachItemProperties(COleDispatchDriver& item);
    DWORD ReleaseItemProperties();
    DWORD RemapConflict(GRecord* record, UINT messageId, int number);
    DWORD RemapIterationFailure(const CkdError& err, LONG line);
    DWORD RemapAddressesOf(GContactsRecord* record, GIterator* hhIt);
    DWORD RereadCustomFields();
    DWORD CopyRemappedCustomFields();

    BOOL m_bCustomMapToHandheld;
    BOOL m_bCustomMapChanged;
    BOOL m_bNewCustomMapValid;
    BOOL m_bCustomMapValidated;
    CString m_customProperty[9];
    BOOL m_customUDF[9];
    BOOL m_customOneWay[9];
    CString m_newCustomProperty[9];
    BOOL m_newCustomUDF[9];
    BOOL m_newCustomOneWay[9];
    BOOL m_bEnableJournal;
    BOOL m_bUseEmailAddress;
    int m_nAddressMode;
};
