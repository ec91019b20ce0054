// The custom field map file of the HotSync folder ("customZR.txt", or "custom.txt" when the
// input's first byte is odd): read by ReadCustomMapFile (which may complete the file); a
// valid map is adopted, stored in the settings and read back.
#include "fuzz/FuzzConduit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* file = data[0] & 1 ? "custom.txt" : "customZR.txt";
    fuzz::Conduit c;
    AbConduit& conduit = *c.conduit;
    fuzz::WriteFile(file, data + 1, size - 1);
    conduit.m_settings.LoadSettingsFile();
    conduit.m_settings.GetCustomMap(conduit.m_customProperty, conduit.m_customUDF, conduit.m_customOneWay);
    conduit.ReadCustomMapFile();
    if (!conduit.m_bNewCustomMapValid) return 0;
    for (int k = 0; k < kdCustomFieldCount; ++k) {
        conduit.m_customProperty[k] = conduit.m_newCustomProperty[k];
        conduit.m_customUDF[k] = conduit.m_newCustomUDF[k];
    }
    conduit.m_settings.SetCustomMap(conduit.m_customProperty, conduit.m_customUDF, conduit.m_customOneWay);
    if (conduit.m_settings.SaveSettingsFile() != 0) return 0;
    AbSettings again(conduit.m_settings.m_strUserName, conduit.m_settings.m_strDataFolder, kdCustomFieldCount);
    if (again.LoadSettingsFile() == 0) {
        CString property[kdCustomFieldCount];
        BOOL udf[kdCustomFieldCount] = {}, oneWay[kdCustomFieldCount] = {};
        again.GetCustomMap(property, udf, oneWay);
    }
    return 0;
}
