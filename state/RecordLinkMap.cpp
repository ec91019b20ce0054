#include "state/RecordLinkMap.h"

RecordLinkMap::RecordLinkMap() = default;

RecordLinkMap::~RecordLinkMap() = default;
