// The contacts conduit's part of the relationships archive: the custom field map with the
// labels of the nine custom fields.
#include "abconduit/conduit/AbConduit.h"
#include "abconduit/model/GContactsTable.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/message/LoadMessage.h"
#include "platform/mfc/CArchive.h"
#include "resources/ConduitStrings.h"

namespace {

constexpr const char* kModuleAbConduit = "AbConduit";
constexpr int kCustomFields = 9;
// From this version on, all nine fields are stored in the layout that SaveArchiveExtra writes.
constexpr LONG kFullExtraVersion = 350;
constexpr LONG kOldestMappedVersion = 200;  // up to this version the properties were not stored
constexpr int kOldStoredFields = 4;

struct CustomMap {
    CString label[kCustomFields];
    // Stays false for a field whose label the archive does not hold; LoadArchiveExtra then leaves
    // the table's label alone.
    bool hasLabel[kCustomFields] = {};
    CString property[kCustomFields];
    BOOL udf[kCustomFields] = {};
    BOOL oneWay[kCustomFields] = {};
};

// Flags are stored as a full DWORD, so reading a narrower type would shift everything after them.
BOOL ReadFlag(CArchive& ar) {
    DWORD v = 0;
    ar >> v;
    return v != 0;
}

// All four labels come first, then the properties with their flags. Version 300 reads both groups;
// version 200 reads the labels only and names the properties "User1" to "User4".
void ReadOlderLayout(CArchive& ar, LONG version, CustomMap& map) {
    for (int i = 0; i < kOldStoredFields; ++i) {
        ar >> map.label[i];
        map.hasLabel[i] = true;
    }
    for (int i = 0; i < kOldStoredFields; ++i) {
        if (version > kOldestMappedVersion) {
            ar >> map.property[i];
            map.udf[i] = ReadFlag(ar);
            map.oneWay[i] = ReadFlag(ar);
        } else {
            map.property[i].Format("User%d", i + 1);
        }
    }
    for (int i = kOldStoredFields; i < kCustomFields; ++i) {
        // Index 4 takes IDS_USER_FIELD_5 and index 8 the id four higher, so these five messages
        // must keep consecutive ids.
        map.property[i] = LoadMessage(IDS_USER_FIELD_5 + static_cast<UINT>(i - kOldStoredFields));
        map.udf[i] = TRUE;
    }
}

}  // namespace

DWORD AbConduit::LoadArchiveExtra(CArchive& ar, LONG version) {
    try {
        // Read whole before any of it is taken.
        CustomMap map;
        if (version >= kFullExtraVersion) {
            for (int i = 0; i < kCustomFields; ++i) {
                ar >> map.label[i] >> map.property[i];
                map.hasLabel[i] = true;
                map.udf[i] = ReadFlag(ar);
                map.oneWay[i] = ReadFlag(ar);
            }
        } else {
            ReadOlderLayout(ar, version, map);
        }
        // The reads are over by now, so an archive that breaks off cannot leave a mixture of old
        // and new fields.
        for (int i = 0; i < kCustomFields; ++i) {
            if (map.hasLabel[i] && m_pOLModified) m_pOLModified->SetCustomLabel(i, map.label[i]);
            m_customProperty[i] = map.property[i];
            m_customUDF[i] = map.udf[i];
            m_customOneWay[i] = map.oneWay[i];
        }
        return 0;
    } catch (...) {
        kdAddCaughtException(m_errors, kdResultLoadFailed, IDS_ERROR_OCCURRED_DURING_LOAD, kModuleAbConduit,
                             __LINE__);
        return static_cast<DWORD>(-1);
    }
}

// The order and the types must match the branch of LoadArchiveExtra for version 350 and later:
// label, property, user-defined flag, one-way flag.
DWORD AbConduit::SaveArchiveExtra(CArchive& ar) {
    try {
        for (int i = 0; i < kCustomFields; ++i) {
            // Without the table an empty label is written, which keeps the following values in
            // their places.
            ar << (m_pOLModified ? m_pOLModified->GetCustomLabel(i) : CString()) << m_customProperty[i]
               << static_cast<DWORD>(m_customUDF[i] ? 1 : 0) << static_cast<DWORD>(m_customOneWay[i] ? 1 : 0);
        }
        return 0;
    } catch (...) {
        kdAddCaughtException(m_errors, kdResultSaveFailed, IDS_ERROR_OCCURRED_DURING_SAVE, kModuleAbConduit,
                             __LINE__);
        return static_cast<DWORD>(-1);
    }
}
