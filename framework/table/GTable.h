// GTable: the table level of the sync-record model; its records are GRecords.
#pragma once
#include "framework/table/kdTable.h"

class GTable : public kdTable {
public:
    GTable(CkdBaseSchema* schema, const CString& name);
    ~GTable() override = default;

protected:
    CkdBaseRecord* CreateRecord(LONG index) override;
    CkdBaseSchema* CreateSchema() override;
};
