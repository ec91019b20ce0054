// The settings note: the hidden Outlook message of the default store whose binary named
// properties of the product's property set each hold one archive, read and written as a
// stream. An archive is built or parsed in memory, so a stream is replaced only by a whole
// archive and a stream that cannot be read whole is not parsed at all.
#pragma once
#include <functional>
#include <vector>

#include "platform/mapi/mapix.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

// {2a3f0961-88fe-11d1-80f1-0000c042d8fb}
extern const GUID kdProductPropertySet;

// Named-property ids of the note's streams.
constexpr LONG kdNoteRelationships = 0xA001;
constexpr LONG kdNoteSettings = 0xA014;
constexpr LONG kdNoteMultiPcValues = 0xA017;
constexpr LONG kdNoteCategoryLinks = 0xA019;
constexpr LONG kdNoteRecordLinks = 0xA01E;

// Buffer size of the archives over state files and note streams.
constexpr int kdStateArchiveBuffer = 4096;

using kdBytes = std::vector<BYTE>;

// Resolves the ids on the note (created when missing) into PT_BINARY tags; a tag that
// could not be resolved is 0. The resolution's result.
HRESULT kdResolveNoteTags(IMessage* note, const LONG* ids, int count, ULONG* tags);

// The whole content of the stream of tag (opened for reading): S_OK, or the failure of the
// open or of a read; *opened tells which.
HRESULT kdReadNoteStream(IMessage* note, ULONG tag, kdBytes& out, BOOL* opened);

// Opens the stream of tag for writing (STGM_READWRITE, MAPI_CREATE | MAPI_MODIFY).
HRESULT kdOpenNoteStreamForWrite(IMessage* note, ULONG tag, IStream** stream);

// Replaces the stream's content with bytes and commits it; any failure reverts the stream.
HRESULT kdReplaceStream(IStream* stream, const kdBytes& bytes);

// Deletes the properties of the tags (0 tags skipped) and saves the note.
HRESULT kdDeleteNoteProps(IMessage* note, const ULONG* tags, int count);

// Runs read on a loading archive over bytes; whatever read throws passes on.
void kdLoadFromBytes(const kdBytes& bytes, const std::function<void(CArchive&)>& read);

// Runs write on a storing archive over memory; the bytes when write returned 0 and the
// archive closed, else nothing (out emptied). write's result, or the archive's failure.
DWORD kdStoreToBytes(const std::function<DWORD(CArchive&)>& write, kdBytes& out);
