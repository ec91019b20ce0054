// The run's settings: loaded once at set-up from the settings note (multi-PC mode) or else
// from "QLSettings.dat", "QLCats.dat" and the registry, and saved after a successful run to
// the note and the files.
#include "engine/BaseConduit.h"
#include "engine/SettingsNote.h"
#include "framework/error/ResultCodes.h"
#include "framework/message/LoadMessage.h"
#include "resources/ConduitStrings.h"

namespace {

// MAPI context of a note whose parent folder cannot be read.
constexpr DWORD kContextNoteParent = 0x4007;

}  // namespace

DWORD BaseConduit::LoadSettings() {
    BaseSettings& settings = m_settings;
    BOOL noteHeldSettings = FALSE;
    if (m_szNoteEntryID.IsEmpty()) {
        m_errors.Add(kdResultNoNote, LoadMessage(IDS_INVALID_NOTE_EID), CString(), kdStatusError, kdModuleBaseConduit,
                     __LINE__);
    } else if (NoteIsReadable()) {
        noteHeldSettings = ReadSettingsFromNote();
    }

    // What the note did not hold comes from the files and the registry. A settings file
    // that is there but cannot be read stops the run: its defaults would, for one, send
    // private records to Outlook.
    if (!settings.m_bSettingsLoaded) {
        const DWORD rc = settings.LoadSettingsFile();
        if (rc != 0) {
            m_errors.Add(rc, LoadMessage(IDS_ERROR_OCCURRED_DURING_LOAD), settings.m_strDataFolder, kdStatusError,
                         kdModuleBaseConduit, __LINE__);
            return rc;
        }
        if (!settings.m_bSettingsFileMissing) m_bNoSettings = FALSE;
    }
    if (!settings.m_bCategoryLinksLoaded) {
        if (const DWORD rc = settings.LoadCategoryLinksFile(); rc != 0) {
            m_errors.Add(rc, LoadMessage(IDS_ERROR_OCCURRED_DURING_LOAD), settings.m_strDataFolder, kdStatusError,
                         kdModuleBaseConduit, __LINE__);
            return rc;
        }
        if (!settings.m_bCategoryLinksFileMissing) m_bNoCategoryLinks = FALSE;
    }
    if (!settings.m_bMultiPcValuesLoaded) settings.LoadMultiPcValues();

    settings.GetCategoryScheme(&m_nCategoryScheme);
    int filterPrivate = 0, multiPc = 0;
    settings.GetFilter(&filterPrivate, &m_nFilterPeriod);
    m_bFilterPrivate = filterPrivate != 0;
    settings.GetConflictResolution(&m_nConflictResolution);
    settings.GetMultiPcSyncer(&multiPc);
    m_bMultiPcSync = multiPc != 0;

    // Out of multi-PC mode the note's settings and links move into the files: written
    // there first, and only then taken out of the note.
    if (noteHeldSettings && !m_bMultiPcSync) {
        if (SaveSettings(TRUE) == 0) {
            DeleteNoteArchive(kdNoteSettings);
            DeleteNoteArchive(kdNoteCategoryLinks);
        }
    }
    return 0;
}

// The note opens and its parent folder can be read; else the failure is reported.
BOOL BaseConduit::NoteIsReadable() {
    IMessage* note = nullptr;
    if (OpenSettingsNote(&note, TRUE, __LINE__) != 0) return FALSE;
    SPropValue* parent = nullptr;
    const HRESULT hr = HrGetOneProp(note, PR_PARENT_ENTRYID, &parent);
    if (parent) MAPIFreeBuffer(parent);
    if (FAILED(hr)) {
        ReportMapiError(hr, note, kContextNoteParent);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    }
    note->Release();
    return SUCCEEDED(hr);
}

// Reads the note's settings, category links and multi-PC values; a part that is missing or
// cannot be read is left to its file. TRUE when the note held settings or links.
BOOL BaseConduit::ReadSettingsFromNote() {
    BaseSettings& settings = m_settings;
    BOOL held = FALSE;
    kdBytes bytes;
    if (ReadNoteArchive(kdNoteSettings, bytes) == 0) {
        held = TRUE;
        if (ParseStateArchive(bytes, [&](CArchive& ar) { return settings.ReadSettings(ar); }) != 0)
            settings.m_bSettingsLoaded = FALSE;
    } else {
        m_bNoSettings = TRUE;
    }
    if (ReadNoteArchive(kdNoteCategoryLinks, bytes) == 0) {
        held = TRUE;
        if (ParseStateArchive(bytes, [&](CArchive& ar) {
                settings.ReadCategoryLinks(ar);
                return DWORD(0);
            }) != 0)
            settings.m_bCategoryLinksLoaded = FALSE;
    } else {
        m_bNoCategoryLinks = TRUE;
    }
    if (ReadNoteArchive(kdNoteMultiPcValues, bytes) == 0) {
        if (ParseStateArchive(bytes, [&](CArchive& ar) {
                settings.ReadMultiPcValues(ar);
                return DWORD(0);
            }) != 0)
            settings.m_bMultiPcValuesLoaded = FALSE;
    }
    return held;
}

DWORD BaseConduit::SaveSettings(BOOL withCategoryLinks) {
    BaseSettings& settings = m_settings;
    DWORD result = 0;
    if (m_pSession) {
        if (m_szNoteEntryID.IsEmpty()) {
            m_errors.Add(kdResultNoNote, LoadMessage(IDS_INVALID_NOTE_EID), CString(), kdStatusError,
                         kdModuleBaseConduit, __LINE__);
            result = kdResultNoNote;
        } else {
            result = SaveSettingsToNote(withCategoryLinks);
        }
    }
    // The files are written whatever the mode, each part only when it was loaded; a failed
    // save of the settings file is the result.
    const DWORD files = settings.SaveAll(withCategoryLinks != FALSE);
    if (files != 0) {
        m_errors.Add(files, LoadMessage(IDS_ERROR_OCCURRED_DURING_SAVE), settings.m_strDataFolder, kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        if (result == 0) result = files;
    }
    return result;
}

DWORD BaseConduit::SaveSettingsToNote(BOOL withCategoryLinks) {
    BaseSettings& settings = m_settings;
    IMessage* note = nullptr;
    if (DWORD rc = OpenSettingsNote(&note, TRUE, __LINE__); rc != 0) return rc;
    note->Release();
    // A stream that cannot be written is left as it was; the files are still written.
    if (m_bMultiPcSync) {
        if (settings.m_bSettingsLoaded)
            WriteNoteArchive(kdNoteSettings, [&](CArchive& ar) { return settings.WriteSettings(ar); });
        if (settings.m_bCategoryLinksLoaded && withCategoryLinks)
            WriteNoteArchive(kdNoteCategoryLinks, [&](CArchive& ar) {
                settings.WriteCategoryLinks(ar);
                return DWORD(0);
            });
    }
    if (settings.m_bMultiPcValuesLoaded)
        WriteNoteArchive(kdNoteMultiPcValues, [&](CArchive& ar) {
            settings.WriteMultiPcValues(ar);
            return DWORD(0);
        });
    return 0;
}
