// CkdCategory: one category of a set: slot (index 0-15), unique id (0-254), name, short
// name, changed flag and the slot it had before the current run's changes.
#pragma once
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"

class CArchive;

class CkdCategory : public CObject {
    DECLARE_SERIAL(CkdCategory)
public:
    CkdCategory() = default;
    CkdCategory(const CkdCategory& other);
    CkdCategory& operator=(const CkdCategory& other);
    ~CkdCategory() override = default;

    // The current layout: slot, id, changed, original index, name, short name.
    void Serialize(CArchive& ar) override;
    // The old layout (archive version 128): slot, id, changed, name, short name.
    virtual void SerializeOld(CArchive& ar);

    LONG m_nIndex = -1;
    LONG m_nId = -1;
    CString m_szName;
    CString m_szShortName;
    LONG m_bChanged = 0;
    LONG m_nOriginalIndex = 0;
};
