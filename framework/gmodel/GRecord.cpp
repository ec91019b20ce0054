/*
 * Gives typed access to a record's fields by passing GSchema field ids to GetField and SetField,
 * and treats the status field as a set of bits. The tests read that field through StatusBits and
 * throw a CkdError when the read fails, while the setters return the error instead. A status
 * setter reads the field, changes its own bits and writes the whole value back, so the other bits
 * survive.
 */
#include "framework/gmodel/GRecord.h"

#include "framework/gmodel/GSchema.h"

namespace {
const char kModule[] = "GRecord";

// The error comes by value and AddContext makes its body unique, so the caller's copy does not
// gain the context. A positive status, a warning, gets the context as well.
CkdError WithContext(CkdError err, LONG line) {
    if (err.GetStatus() != 0) err.AddContext(kModule, line);
    return err;
}
}  // namespace

GRecord::GRecord(CkdBaseTable* table, LONG index, CkdBaseSchema* schema) : CkdBaseRecord(table, index, schema) {}

GRecord::~GRecord() = default;

CkdError GRecord::GetDisplayName(CString& out) {
    out.Empty();
    return CkdError();
}

// These accessors return the field call's error as it is, with no context added. LastModifiedTime
// and DataValue have a getter but no setter here.
CkdError GRecord::GetStatus(LONG* out) const { return GetField(GSchema::kStatus, out); }
CkdError GRecord::SetStatus(const LONG& value) { return SetField(GSchema::kStatus, value); }
CkdError GRecord::GetRecID(LONG* out) const { return GetField(GSchema::kRecID, out); }
CkdError GRecord::SetRecID(const LONG& value) { return SetField(GSchema::kRecID, value); }
CkdError GRecord::GetEntryID(CString* out) const { return GetField(GSchema::kEntryID, out); }
CkdError GRecord::SetEntryID(const CString& value) { return SetField(GSchema::kEntryID, value); }
CkdError GRecord::GetRecKey(CString* out) const { return GetField(GSchema::kRecKey, out); }
CkdError GRecord::SetRecKey(const CString& value) { return SetField(GSchema::kRecKey, value); }
CkdError GRecord::GetLastModifiedTime(COleDateTime* out) const { return GetField(GSchema::kLastModifiedTime, out); }
CkdError GRecord::GetCategoryIdx(LONG* out) const { return GetField(GSchema::kCategoryIdx, out); }
CkdError GRecord::SetCategoryIdx(const LONG& value) { return SetField(GSchema::kCategoryIdx, value); }
CkdError GRecord::GetPrivate(LONG* out) const { return GetField(GSchema::kPrivate, out); }
CkdError GRecord::SetPrivate(const LONG& value) { return SetField(GSchema::kPrivate, value); }
CkdError GRecord::GetBody(CString* out) const { return GetField(GSchema::kBody, out); }
CkdError GRecord::SetBody(const CString& value) { return SetField(GSchema::kBody, value); }
CkdError GRecord::GetCRC(LONG* out) const { return GetField(GSchema::kCRC, out); }
CkdError GRecord::SetCRC(const LONG& value) { return SetField(GSchema::kCRC, value); }
CkdError GRecord::GetDataValue(LONG* out) const { return GetField(GSchema::kDataValue, out); }
CkdError GRecord::GetPalmBlob(CByteArray* out) const { return GetField(GSchema::kPalmBlob, out); }
CkdError GRecord::SetPalmBlob(const CByteArray& value) { return SetField(GSchema::kPalmBlob, value); }

LONG GRecord::IsPrivate() const {
    // Returns the field's own number, not one reduced to 0 or 1.
    return ReadOrRaise([this](LONG* out) { return GetPrivate(out); }, kModule, __LINE__);
}

DWORD GRecord::StatusBits() const {
    // Unsigned, because kMarked is the top bit and would be the sign of a LONG.
    return static_cast<DWORD>(ReadOrRaise([this](LONG* out) { return GetStatus(out); }, kModule, __LINE__));
}

bool GRecord::IsNew() const { return (StatusBits() & kNew) != 0; }
bool GRecord::IsDeleted() const { return (StatusBits() & kDeleted) != 0; }
bool GRecord::IsArchived() const { return (StatusBits() & kArchived) != 0; }
bool GRecord::IsModified() const { return (StatusBits() & kModified) != 0; }
bool GRecord::IsUnchanged() const { return (StatusBits() & kUnchanged) != 0; }
// The value has two bits, so both must be set: 4 & 12 is 4 and fails. A status of 12 also
// satisfies IsArchived and IsModified.
bool GRecord::IsModifiedArchived() const { return (StatusBits() & kModifiedArchived) == kModifiedArchived; }
bool GRecord::IsWriteBack() const { return (StatusBits() & kWriteBack) != 0; }
bool GRecord::IsMarked() const { return (StatusBits() & kMarked) != 0; }

CkdError GRecord::SetState(DWORD state) {
    LONG value = 0;
    CkdError err = GetStatus(&value);
    // Stops on warnings too. Writing after a failed read could build on the initial 0 and lose the
    // bits outside the group.
    if (err.GetStatus() != 0) return WithContext(err, __LINE__);
    // Clears the whole state group before setting the new state, which must lie within kStateMask.
    // Modified with write-back is 72; SetUnchanged keeps 64, adds 16 and stores 80.
    const LONG next = static_cast<LONG>((static_cast<DWORD>(value) & ~static_cast<DWORD>(kStateMask)) | state);
    return WithContext(SetStatus(next), __LINE__);
}

CkdError GRecord::SetBit(DWORD bit, bool on) {
    LONG value = 0;
    CkdError err = GetStatus(&value);
    if (err.GetStatus() != 0) return WithContext(err, __LINE__);
    const DWORD bits = static_cast<DWORD>(value);
    // Leaves the state group alone when given kWriteBack or kMarked: turning write-back off in 80
    // gives 16.
    const LONG next = static_cast<LONG>(on ? (bits | bit) : (bits & ~bit));
    return WithContext(SetStatus(next), __LINE__);
}

CkdError GRecord::SetNew() { return SetState(kNew); }
CkdError GRecord::SetDeleted() { return SetState(kDeleted); }
CkdError GRecord::SetArchived() { return SetState(kArchived); }
CkdError GRecord::SetModified() { return SetState(kModified); }
CkdError GRecord::SetUnchanged() { return SetState(kUnchanged); }
CkdError GRecord::SetModifiedArchived() { return SetState(kModifiedArchived); }
CkdError GRecord::SetWriteBack(bool on) { return SetBit(kWriteBack, on); }
CkdError GRecord::SetMarked(bool on) { return SetBit(kMarked, on); }
