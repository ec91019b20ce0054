// RecordLinkMap: from an Outlook item's record key and store to its long-term entry id,
// kept between runs ("QLRecs.dat", or a stream of the settings note).
#pragma once
#include "platform/win/wintypes.h"

class CArchive;

class RecordLinkMap {
public:
    RecordLinkMap();
    virtual ~RecordLinkMap();
    RecordLinkMap(const RecordLinkMap&) = delete;
    RecordLinkMap& operator=(const RecordLinkMap&) = delete;

    void RemoveAll();
    // The store list, then the links. 0, or 0x8007000E when no work buffer can be had.
    int Store(CArchive& ar);
    // The version is not looked at; ReadLinks does the work. 0 or 0x8007000E.
    int Load(CArchive& ar, DWORD version);
};

// The file of the map in the HotSync folder, its version and the settings note's property.
constexpr const char* kdRecordLinksFileName = "QLRecs.dat";
constexpr DWORD kdRecordLinksVersion = 301;
constexpr LONG kdRecordLinksNoteProperty = 0xA01E;
