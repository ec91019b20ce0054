/*
 * Fits the general table to the sync-record model by creating its records and schema and watching
 * the record-id field for changes.
 */
#include "framework/table/GTable.h"

#include "framework/gmodel/GRecord.h"
#include "framework/gmodel/GSchema.h"

// Record-id lookups index the record ids.
GTable::GTable(CkdBaseSchema* schema, const CString& name) : kdTable(schema, name) { WatchField(GSchema::kRecID); }

CkdBaseRecord* GTable::CreateRecord(LONG index) { return new GRecord(this, index, m_pSchema); }

CkdBaseSchema* GTable::CreateSchema() { return new GSchema(); }
