#include "abconduit/settings/AbSettings.h"

AbSettings::AbSettings(CString userName, CString dataFolder, int customFieldCount)
    : BaseSettings(userName, dataFolder), m_nCustomFieldCount(customFieldCount) {
    m_nKind = 2;
}
