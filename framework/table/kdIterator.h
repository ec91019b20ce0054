// kdIterator: typed next and find over a table's snapshot.
#pragma once
#include "framework/table/kdBaseIterator.h"

class kdIterator : public kdBaseIterator {
public:
    explicit kdIterator(CkdBaseTable* table);
    ~kdIterator() override;

    CkdError GetNext(CkdBaseRecord** out);
    // From the current position: the next record whose field equals value (the position
    // stays just after it), or null with the status 2 of the walk's end.
    CkdError FindNext(int field, const LONG& value, CkdBaseRecord** out);
    CkdError FindNext(int field, const CString& value, CkdBaseRecord** out);
};
