/*
 * Copies a category and moves it to and from an archive in two layouts, the current one and an
 * older one without the original index.
 */
#include "framework/category/CkdCategory.h"

#include "platform/mfc/CArchive.h"

IMPLEMENT_SERIAL(CkdCategory, CObject, VERSIONABLE_SCHEMA | 0)

CkdCategory::CkdCategory(const CkdCategory& other) : CObject() { *this = other; }

CkdCategory& CkdCategory::operator=(const CkdCategory& other) {
    m_nIndex = other.m_nIndex;
    m_nId = other.m_nId;
    m_szName = other.m_szName;
    m_szShortName = other.m_szShortName;
    m_bChanged = other.m_bChanged;
    m_nOriginalIndex = other.m_nOriginalIndex;
    return *this;
}

// Both branches must list the fields in the same order, as the archive holds no field names.
void CkdCategory::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << m_nIndex << m_nId << m_bChanged << m_nOriginalIndex << m_szName << m_szShortName;
    } else {
        ar >> m_nIndex >> m_nId >> m_bChanged >> m_nOriginalIndex >> m_szName >> m_szShortName;
    }
}

void CkdCategory::SerializeOld(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << m_nIndex << m_nId << m_bChanged << m_szName << m_szShortName;
    } else {
        ar >> m_nIndex >> m_nId >> m_bChanged >> m_szName >> m_szShortName;
        // Absent from the old layout, so it is reset in case the object held another value.
        m_nOriginalIndex = 0;
    }
}
