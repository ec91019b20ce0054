// GRecord: the record of the sync-record model: accessors for the fields of GSchema and
// the operations on the status field.
//
// Status: the state group (mask 0x1F) holds one of 1 new, 2 deleted, 4 archived,
// 8 modified, 16 unchanged or 12 modified and archived; its setters replace the whole
// group and keep every other bit. Bit 64 asks for a write-back to the other side, bit
// 0x80000000 marks a record to be rewritten on the handheld.
#pragma once
#include "framework/record/CkdBaseRecord.h"

class GRecord : public CkdBaseRecord {
public:
    enum Status : DWORD {
        kNew = 1,
        kDeleted = 2,
        kArchived = 4,
        kModified = 8,
        kUnchanged = 16,
        kModifiedArchived = 12,
        kStateMask = 0x1F,
        kWriteBack = 64,
        kMarked = 0x80000000u,
    };

    GRecord(CkdBaseTable* table, LONG index, CkdBaseSchema* schema);
    ~GRecord() override;

    // Empty text here; the contact record gives its name.
    virtual CkdError GetDisplayName(CString& out);

    CkdError GetStatus(LONG* out) const;
    CkdError SetStatus(const LONG& value);
    CkdError GetRecID(LONG* out) const;
    CkdError SetRecID(const LONG& value);
    CkdError GetEntryID(CString* out) const;
    CkdError SetEntryID(const CString& value);
    CkdError GetRecKey(CString* out) const;
    CkdError SetRecKey(const CString& value);
    CkdError GetLastModifiedTime(COleDateTime* out) const;
    CkdError GetCategoryIdx(LONG* out) const;
    CkdError SetCategoryIdx(const LONG& value);
    CkdError GetPrivate(LONG* out) const;
    CkdError SetPrivate(const LONG& value);
    CkdError GetBody(CString* out) const;
    CkdError SetBody(const CString& value);
    CkdError GetCRC(LONG* out) const;
    CkdError SetCRC(const LONG& value);
    CkdError GetDataValue(LONG* out) const;
    CkdError GetPalmBlob(CByteArray* out) const;
    CkdError SetPalmBlob(const CByteArray& value);

    // These raise (the CkdError with the context "GRecord") when the field cannot be read.
    LONG IsPrivate() const;
    bool IsNew() const;
    bool IsDeleted() const;
    bool IsArchived() const;
    bool IsModified() const;
    bool IsUnchanged() const;
    bool IsModifiedArchived() const;
    bool IsWriteBack() const;
    bool IsMarked() const;

    CkdError SetNew();
    CkdError SetDeleted();
    CkdError SetArchived();
    CkdError SetModified();
    CkdError SetUnchanged();
    CkdError SetModifiedArchived();
    CkdError SetWriteBack(bool on);
    CkdError SetMarked(bool on);

protected:
    // The LONG that read yields; its error, with module and line added, is raised on failure.
    template <class Read>
    static LONG ReadOrRaise(Read read, const char* module, LONG line) {
        LONG value = 0;
        CkdError err = read(&value);
        if (err.GetStatus() != 0) {
            err.AddContext(module, line);
            throw err;
        }
        return value;
    }

private:
    DWORD StatusBits() const;
    CkdError SetState(DWORD state);
    CkdError SetBit(DWORD bit, bool on);
};
