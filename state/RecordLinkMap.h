// RecordLinkMap: from an Outlook item's record key and store to its long-term entry id,
// kept between runs.
#pragma once
#include "platform/mfc/CString.h"

class RecordLinkMap {
public:
    RecordLinkMap();
    virtual ~RecordLinkMap();
    RecordLinkMap(const RecordLinkMap&) = delete;
    RecordLinkMap& operator=(const RecordLinkMap&) = delete;

    void RemoveByEntryId(const CString& entryId);
};
