/*
 * Supplies contact records and the contact schema through two factory overrides, and keeps a list
 * of custom field labels. The list starts as "Custom 1" up to the given count, and setting a label
 * beyond its end lengthens it.
 */
#include "abconduit/model/GContactsTable.h"

#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsSchema.h"
#include "framework/message/LoadMessage.h"
#include "framework/record/kdFail.h"

GContactsTable::GContactsTable(CkdBaseSchema* schema, const CString& name, int customCount)
    : GTable(schema, name), m_bAnniversary(FALSE) {
    for (int n = 1; n <= customCount; ++n) {
        CString label;
        label.Format("Custom %d", n);
        m_customLabels.Add(label);
    }
}

GContactsTable::GContactsTable(int) : GTable(nullptr, CString()), m_bAnniversary(FALSE) {
    throw KdFail(0xA00062B0u, LoadMessage(25264u, "GContactsTable"), CString(), "GContactsTable", __LINE__);
}

GContactsTable::~GContactsTable() { m_customLabels.RemoveAll(); }

CString GContactsTable::GetCustomLabel(int index) const {
    if (index < 0 || index >= m_customLabels.GetSize()) return CString();
    return m_customLabels[index];
}

void GContactsTable::SetCustomLabel(int index, const CString& label) {
    if (index < 0) return;
    // Slots skipped by the growth read as empty: with 9 labels, setting index 11 makes 12 and
    // leaves 9 and 10 blank.
    if (index >= m_customLabels.GetSize()) m_customLabels.SetSize(index + 1);
    m_customLabels[index] = label;
}

CkdBaseRecord* GContactsTable::CreateRecord(LONG index) { return new GContactsRecord(this, index, m_pSchema); }

CkdBaseSchema* GContactsTable::CreateSchema() { return new GContactsSchema(); }
