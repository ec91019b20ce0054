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
    BOOL noteHeldSettings = FALSE, settingsRead = FALSE, linksRead = FALSE;
    if (m_szNoteEntryID.IsEmpty()) {
        m_errors.Add(kdResultNoNote, LoadMessage(IDS_INVALID_NOTE_EID), CString(), kdStatusError, kdModuleBaseConduit,
                     __LINE__);
    } else if (NoteIsReadable()) {
        noteHeldSettings = ReadSettingsFromNote(&settingsRead, &linksRead);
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
        settings.LoadCategoryLinksFile();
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

    // Out of multi-PC mode the note's settings and links move into the files. Each stream
    // that was read leaves the note only once its file was written (SaveSettings); until
    // then it stays, and the save at the end of the run tries again.
    if (noteHeldSettings && !m_bMultiPcSync) {
        m_bNoteSettingsToMove = settingsRead;
        m_bNoteLinksToMove = linksRead;
        SaveSettings(TRUE);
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
// cannot be read is left to its file. TRUE when the note held settings or links; *settingsRead
// and *linksRead tell which of the two were read whole.
BOOL BaseConduit::ReadSettingsFromNote(BOOL* settingsRead, BOOL* linksRead) {
    BaseSettings& settings = m_settings;
    *settingsRead = ReadNotePart(kdNoteSettings, [&](CArchive& ar) { return settings.ReadSettings(ar); },
                                 &m_bNoteSettingsUnread);
    if (!*settingsRead) settings.m_bSettingsLoaded = FALSE;
    *linksRead = ReadNotePart(kdNoteCategoryLinks, [&](CArchive& ar) {
        settings.ReadCategoryLinks(ar);
        return settings.m_bCategoryLinksReadFailed ? kdResultLoadFailed : DWORD(0);
    }, &m_bNoteLinksUnread);
    if (!*linksRead) settings.m_bCategoryLinksLoaded = FALSE;  // a list not read whole adds no link
    const BOOL multiPcRead = ReadNotePart(
        kdNoteMultiPcValues, [&](CArchive& ar) { return settings.ReadMultiPcValues(ar); }, &m_bNoteMultiPcUnread);
    if (!multiPcRead) settings.m_bMultiPcValuesLoaded = FALSE;
    // A stream that is missing, or there but unreadable, leaves its part to the files.
    if (!*settingsRead) m_bNoSettings = TRUE;
    if (!*linksRead) m_bNoCategoryLinks = TRUE;
    return *settingsRead || *linksRead;
}

BOOL BaseConduit::ReadNotePart(LONG propertyId, const ArchiveStep& read, BOOL* unread) {
    *unread = FALSE;
    kdBytes bytes;
    const DWORD rc = ReadNoteArchive(propertyId, bytes);
    if (rc == kdResultNoNoteStream) return FALSE;
    if (rc == 0 && ParseStateArchive(bytes, read) == 0) return TRUE;
    m_errors.Add(kdResultLoadFailed, LoadMessage(IDS_NOTE_PROPERTY_NOT_READ, static_cast<DWORD>(propertyId)), CString(),
                 kdStatusWarning, kdModuleBaseConduit, __LINE__);
    LogUnreadPart();
    *unread = TRUE;
    return FALSE;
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
    DWORD links = 0;
    const DWORD files = settings.SaveAll(withCategoryLinks != FALSE, &links);
    if (files != 0) {
        m_errors.Add(files, LoadMessage(IDS_ERROR_OCCURRED_DURING_SAVE), settings.m_strDataFolder, kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        if (result == 0) result = files;
    }
    // A stream moving into its file leaves the note once the file holds its content.
    if (m_pSession && !m_bMultiPcSync) {
        if (m_bNoteSettingsToMove && files == 0 && DeleteNoteArchive(kdNoteSettings) == 0)
            m_bNoteSettingsToMove = FALSE;
        if (m_bNoteLinksToMove && withCategoryLinks && links == 0 && DeleteNoteArchive(kdNoteCategoryLinks) == 0)
            m_bNoteLinksToMove = FALSE;
    }
    return result;
}

DWORD BaseConduit::SaveSettingsToNote(BOOL withCategoryLinks) {
    BaseSettings& settings = m_settings;
    IMessage* note = nullptr;
    if (DWORD rc = OpenSettingsNote(&note, TRUE, __LINE__); rc != 0) return rc;
    note->Release();
    // A stream that cannot be written is left as it was; the files are still written. A
    // stream that could not be read in this run is not written over.
    if (m_bMultiPcSync) {
        if (settings.m_bSettingsLoaded && !m_bNoteSettingsUnread)
            WriteNoteArchive(kdNoteSettings, [&](CArchive& ar) { return settings.WriteSettings(ar); });
        if (settings.m_bCategoryLinksLoaded && withCategoryLinks && !m_bNoteLinksUnread &&
            !settings.m_bCategoryLinksReadFailed)
            WriteNoteArchive(kdNoteCategoryLinks, [&](CArchive& ar) {
                settings.WriteCategoryLinks(ar);
                return DWORD(0);
            });
    }
    if (settings.m_bMultiPcValuesLoaded && !m_bNoteMultiPcUnread)
        WriteNoteArchive(kdNoteMultiPcValues, [&](CArchive& ar) {
            settings.WriteMultiPcValues(ar);
            return DWORD(0);
        });
    return 0;
}
