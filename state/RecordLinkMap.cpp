#include "state/RecordLinkMap.h"

RecordLinkMap::RecordLinkMap() = default;

RecordLinkMap::~RecordLinkMap() = default;

void RecordLinkMap::RemoveByEntryId(const CString&) {}
