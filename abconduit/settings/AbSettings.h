// AbSettings: the settings store of the contacts conduit (the base store plus the contacts
// keys).
#pragma once
#include "state/BaseSettings.h"

class AbSettings : public BaseSettings {
public:
    AbSettings(CString userName, CString dataFolder, int customFieldCount);

    int m_nCustomFieldCount;
};
