#include "framework/table/GTable.h"

#include "framework/gmodel/GRecord.h"
#include "framework/gmodel/GSchema.h"

CkdBaseRecord* GTable::CreateRecord(LONG index) { return new GRecord(this, index, m_pSchema); }

CkdBaseSchema* GTable::CreateSchema() { return new GSchema(); }
