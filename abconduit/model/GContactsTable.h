// GContactsTable: the table every working table of a run is built as. Its records are
// GContactsRecords and its file schema class GContactsSchema; it also holds the
// handheld's custom field labels and whether the handheld synchronises anniversaries.
#pragma once
#include "framework/table/GTable.h"
#include "platform/mfc/CArray.h"

class GContactsTable : public GTable {
public:
    GContactsTable(CkdBaseSchema* schema, const CString& name, int customCount);
    // Always raises: a table needs a schema and a name.
    explicit GContactsTable(int customCount);
    ~GContactsTable() override;

    // The label of custom field index (0 for Custom1); empty outside the labels.
    CString GetCustomLabel(int index) const;
    void SetCustomLabel(int index, const CString& label);
    int GetCustomLabelCount() const { return static_cast<int>(m_customLabels.GetSize()); }
    BOOL HasAnniversary() const { return m_bAnniversary; }
    void SetHasAnniversary(BOOL on) { m_bAnniversary = on; }

protected:
    CkdBaseRecord* CreateRecord(LONG index) override;
    CkdBaseSchema* CreateSchema() override;

    CStringArray m_customLabels;
    BOOL m_bAnniversary;
};
