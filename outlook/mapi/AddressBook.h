// Address-book utilities in MAPI's own style: HRESULT results, outputs in MAPI buffers (the
// caller frees them with MAPIFreeBuffer), address lists freed with FreePadrlist. Nothing
// here logs. GetGalContainerEntryId finds the Exchange Global Address List; the others
// (name resolution, an entry's address of a type, proxy matching, text and address-list
// helpers) have no caller in the conduit.
#pragma once
#include "platform/mapi/mapix.h"

// A missing entry: no single Global Address List, a name not found, an address type the
// entry does not have.
constexpr HRESULT kdAbEntryMissing = static_cast<HRESULT>(0x800B0001u);

// The PR_AB_PROVIDER_ID of the Exchange address-book provider (16 bytes).
extern const BYTE kdExchangeAbProviderId[16];

// The entry id of the one container of the Exchange provider whose PR_EMS_AB_CONTAINERID
// is 0. E_FAIL when there is none or more than one; on failure *count is 0 and *entryId null.
HRESULT GetGalContainerEntryId(IAddrBook* addressBook, ULONG* count, LPENTRYID* entryId);

// Resolves a display name in the container. *entryId and *count: the entry's id;
// *sendRichInfo its PR_SEND_RICH_INFO. kdAbEntryMissing when none matches; E_FAIL for an
// ambiguous name and other failures of the resolution; E_OUTOFMEMORY or E_FAIL when a list
// cannot be made.
HRESULT ResolveNameA(IABContainer* container, LPSTR name, ULONG* sendRichInfo, ULONG* count, LPENTRYID* entryId);
HRESULT ResolveNameW(IABContainer* container, LPCWSTR name, ULONG* sendRichInfo, ULONG* count,
                     LPENTRYID* entryId);

// The entry's address of that type: its own e-mail address when its address type matches,
// else the first proxy address of that type. kdAbEntryMissing when it has none.
HRESULT GetEntryAddressOfType(IAddrBook* addressBook, ULONG count, LPENTRYID entryId, LPCWSTR addressType,
                              ULONG* sendRichInfo, LPWSTR* address);

// A proxy address is "TYPE:address". *address: the text after the colon when TYPE equals
// addressType ignoring case; kdAbEntryMissing for another type; E_FAIL without a colon or
// with the colon first or last.
HRESULT MatchProxyAddressW(LPCWSTR addressType, LPCWSTR proxy, LPWSTR* address);
HRESULT MatchProxyAddressA(LPCSTR addressType, LPCSTR proxy, LPSTR* address);

// Text in the ANSI code page to wide text and back, into a MAPI buffer (null text as empty).
HRESULT AnsiToWideMapi(LPCSTR text, LPWSTR* out);
HRESULT WideToAnsiMapi(LPCWSTR text, LPSTR* out);
HRESULT DupStringMapiA(LPCSTR text, LPSTR* out);
HRESULT DupStringMapiW(LPCWSTR text, LPWSTR* out);

// A zeroed address list of that many entries; E_OUTOFMEMORY.
HRESULT AllocAdrList(ULONG entries, LPADRLIST* out);
// Entry index gets a copy of the values (its old values freed); E_FAIL for an index outside
// the list or a failed copy, the list then unchanged.
HRESULT SetAdrEntry(ULONG index, ULONG count, LPSPropValue values, LPADRLIST list);
// A new one-entry list holding a copy of the values.
HRESULT MakeAdrList(ULONG count, LPSPropValue values, LPADRLIST* out);
// *list replaced by a list one entry longer whose last entry holds a copy of the values.
HRESULT AppendAdrEntry(ULONG count, LPSPropValue values, LPADRLIST* list);
