// Dates in the recurrence archives: a LONG status (0 valid, 1 invalid, 2 null), then the
// 8-byte date value. Loading refuses a status outside those three and a valid date
// outside the years 100-9999 (CArchiveException, bad data).
#pragma once
class CArchive;
class COleDateTime;

void KdWriteDate(CArchive& ar, const COleDateTime& date);
void KdReadDate(CArchive& ar, COleDateTime& date);
