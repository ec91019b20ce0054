/*
 * Wraps MAPI address-book calls and the memory rules of address lists. The lookups build a
 * one-entry list with MakeAdrList, let MAPI fill it in, then copy the wanted value into a buffer
 * of its own, because the guards free the rows and lists on return. Proxy matching and text
 * copying are templates shared by the narrow and wide entry points. The list helpers keep one
 * layout: the list is one MAPI allocation and the property array of an entry is another, so that
 * FreePadrlist can free them separately. Outputs are cleared early and filled in only on success.
 */
#include "outlook/mapi/AddressBook.h"

#include <cstring>
#include <string>

#include "platform/win/codepage.h"

const BYTE kdExchangeAbProviderId[16] = {0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A,
                                         0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82};

namespace {

// Owns one MAPI allocation until the scope ends; p starts null so that it can be filled in later
// through its address.
struct BufferGuard {
    void* p = nullptr;
    ~BufferGuard() { MAPIFreeBuffer(p); }
};
// Holds one interface reference. Guards in a scope run in reverse order, so a table declared after
// its container is released before it.
struct ReleaseGuard {
    IUnknown* p = nullptr;
    ~ReleaseGuard() {
        if (p) p->Release();
    }
};
struct RowsGuard {
    LPSRowSet p = nullptr;
    ~RowsGuard() { FreeProws(p); }
};
// Frees the property arrays of the entries along with the list, including arrays that MAPI put in
// during a call.
struct AdrListGuard {
    LPADRLIST p = nullptr;
    ~AdrListGuard() { FreePadrlist(p); }
};

// Characters before the terminator; null text counts as 0, so callers can pass null without a
// check.
template <class C>
size_t Length(const C* s) {
    size_t n = 0;
    while (s && s[n]) ++n;
    return n;
}

// Folds only A to Z and leaves other characters as they are, so comparisons do not depend on the
// locale.
template <class C>
C Lower(C c) {
    return c >= 'A' && c <= 'Z' ? static_cast<C>(c - 'A' + 'a') : c;
}

// count characters of text (and a terminator) into a new MAPI buffer.
template <class C>
HRESULT CopyText(const C* text, size_t count, C** out) {
    // The size is in bytes with room for the terminator: 3 wide characters need (3 + 1) * 2 = 8
    // bytes.
    void* buf = nullptr;
    if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>((count + 1) * sizeof(C)), &buf))) return E_OUTOFMEMORY;
    // With count 0 the source may be null, so it is not touched; the result is then just the
    // terminator.
    if (count) std::memcpy(buf, text, count * sizeof(C));
    static_cast<C*>(buf)[count] = 0;
    *out = static_cast<C*>(buf);
    return S_OK;
}

// Copies the id out of a row set or address list that the caller is about to free. The outputs are
// written only after the allocation succeeds.
HRESULT CopyEntryId(const SBinary& bin, ULONG* count, LPENTRYID* entryId) {
    void* buf = nullptr;
    // An empty id still gets a real one-byte buffer, with *count 0.
    HRESULT hr = MAPIAllocateBuffer(bin.cb ? bin.cb : 1, &buf);
    if (FAILED(hr)) return hr;
    if (bin.cb) std::memcpy(buf, bin.lpb, bin.cb);
    *entryId = static_cast<LPENTRYID>(buf);
    *count = bin.cb;
    return S_OK;
}

// Splits at the first colon. With type "smtp" and proxy "SMTP:a@b" the length is 8 and the colon
// is at 4; the four letters match ignoring case and the 8 - 4 - 1 = 3 characters "a@b" are copied.
// The form is checked before the type, so a malformed proxy gives E_FAIL whatever type was asked
// for.
template <class C>
HRESULT MatchProxy(const C* addressType, const C* proxy, C** address) {
    if (!address) return E_FAIL;
    *address = nullptr;
    const size_t length = Length(proxy);
    size_t colon = 0;
    while (colon < length && proxy[colon] != ':') ++colon;
    if (colon == length || colon == 0 || colon == length - 1) return E_FAIL;
    // Comparing lengths first keeps the loop below inside addressType and stops a mere prefix from
    // matching.
    if (colon != Length(addressType)) return kdAbEntryMissing;
    for (size_t i = 0; i < colon; ++i)
        if (Lower(proxy[i]) != Lower(addressType[i])) return kdAbEntryMissing;
    return CopyText(proxy + colon + 1, length - colon - 1, address);
}

template <class C>
bool EqualNoCase(const C* a, const C* b) {
    const size_t n = Length(a);
    if (n != Length(b)) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace

HRESULT GetGalContainerEntryId(IAddrBook* addressBook, ULONG* count, LPENTRYID* entryId) {
    if (!addressBook || !count || !entryId) return E_FAIL;
    *count = 0;
    *entryId = nullptr;

    ULONG type = 0;
    IUnknown* opened = nullptr;
    // A null entry id opens the root container of the address book. With deferred errors a failure
    // may surface only at a later call on the object.
    HRESULT hr = addressBook->OpenEntry(0, nullptr, nullptr, MAPI_DEFERRED_ERRORS, &type, &opened);
    if (FAILED(hr)) return hr;
    ReleaseGuard root{opened};
    // The type must be checked before the cast to IABContainer below; the guard is already in
    // place, so an object of another type is still released.
    if (type != MAPI_ABCONT || !opened) return E_FAIL;

    LPMAPITABLE hierarchy = nullptr;
    // CONVENIENT_DEPTH lists containers below the top level too, so the search is not limited to
    // direct children.
    hr = static_cast<IABContainer*>(opened)->GetHierarchyTable(CONVENIENT_DEPTH | MAPI_DEFERRED_ERRORS, &hierarchy);
    if (FAILED(hr)) return hr;
    ReleaseGuard table{hierarchy};

    SPropValue provider{};
    provider.ulPropTag = PR_AB_PROVIDER_ID;
    provider.Value.bin.cb = sizeof kdExchangeAbProviderId;
    provider.Value.bin.lpb = const_cast<LPBYTE>(kdExchangeAbProviderId);
    SPropValue containerId{};
    containerId.ulPropTag = PR_EMS_AB_CONTAINERID;
    containerId.Value.l = 0;
    // Both conditions must hold. The structures point at each other and at the two local values,
    // so all of them have to stay alive until the query returns.
    SRestriction both[2]{};
    both[0].rt = RES_PROPERTY;
    both[0].res.resProperty = {RELOP_EQ, PR_AB_PROVIDER_ID, &provider};
    both[1].rt = RES_PROPERTY;
    both[1].res.resProperty = {RELOP_EQ, PR_EMS_AB_CONTAINERID, &containerId};
    SRestriction restriction{};
    restriction.rt = RES_AND;
    restriction.res.resAnd = {2, both};
    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};

    RowsGuard rows;
    // A maximum of 0 sets no limit on the rows, so a second match is seen and rejected by the
    // count check.
    hr = HrQueryAllRows(hierarchy, reinterpret_cast<LPSPropTagArray>(&columns), &restriction, nullptr, 0, &rows.p);
    if (FAILED(hr) || !rows.p || rows.p->cRows != 1) return E_FAIL;
    const SRow& row = rows.p->aRow[0];
    // A column that could not be read comes back under an error-typed tag, so the full tag is
    // compared before the binary value is used.
    if (!row.cValues || row.lpProps[0].ulPropTag != PR_ENTRYID) return kdAbEntryMissing;
    hr = CopyEntryId(row.lpProps[0].Value.bin, count, entryId);
    if (FAILED(hr)) {
        *count = 0;
        *entryId = nullptr;
    }
    return hr;
}

HRESULT ResolveNameA(IABContainer* container, LPSTR name, ULONG* sendRichInfo, ULONG* count, LPENTRYID* entryId) {
    if (!container || !sendRichInfo || !count || !entryId) return E_FAIL;
    *sendRichInfo = 0;
    *count = 0;
    *entryId = nullptr;

    BufferGuard flagBuffer;
    if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(CbNewFlagList(1)), &flagBuffer.p))) return E_OUTOFMEMORY;
    auto* flags = static_cast<LPFlagList>(flagBuffer.p);
    flags->cFlags = 1;
    // ResolveNames works only on entries flagged unresolved and writes the outcome back into the
    // same flag.
    flags->ulFlag[0] = MAPI_UNRESOLVED;

    SPropValue values[2]{};
    values[0].ulPropTag = PR_DISPLAY_NAME_A;
    values[0].Value.lpszA = name ? name : const_cast<LPSTR>("");
    values[1].ulPropTag = PR_RECIPIENT_TYPE;
    values[1].Value.l = MAPI_TO;
    AdrListGuard list;
    HRESULT hr = MakeAdrList(2, values, &list.p);
    if (FAILED(hr)) return hr;

    SizedSPropTagArray(2, tags) = {2, {PR_ENTRYID, PR_SEND_RICH_INFO}};
    hr = container->ResolveNames(reinterpret_cast<LPSPropTagArray>(&tags), 1, list.p, flags);
    // The call can succeed without resolving the name, so the flag decides. Not found becomes
    // kdAbEntryMissing, while the ambiguous code falls through to E_FAIL.
    if (SUCCEEDED(hr) && flags->ulFlag[0] != MAPI_RESOLVED)
        hr = flags->ulFlag[0] == MAPI_AMBIGUOUS ? MAPI_E_AMBIGUOUS_RECIP : MAPI_E_NOT_FOUND;
    if (hr == MAPI_E_NOT_FOUND) return kdAbEntryMissing;
    if (FAILED(hr)) return E_FAIL;

    // Read only after the call, since resolving replaces the property array of the entry; a
    // pointer taken earlier would dangle.
    const ADRENTRY& entry = list.p->aEntries[0];
    LPSPropValue id = PpropFindProp(entry.rgPropVals, entry.cValues, PR_ENTRYID);
    if (!id) return kdAbEntryMissing;
    if (FAILED(CopyEntryId(id->Value.bin, count, entryId))) return E_OUTOFMEMORY;
    if (LPSPropValue rich = PpropFindProp(entry.rgPropVals, entry.cValues, PR_SEND_RICH_INFO))
        *sendRichInfo = rich->Value.b ? 1 : 0;
    return S_OK;
}

HRESULT ResolveNameW(IABContainer* container, LPCWSTR name, ULONG* sendRichInfo, ULONG* count,
                     LPENTRYID* entryId) {
    BufferGuard ansi;
    LPSTR text = nullptr;
    HRESULT hr = WideToAnsiMapi(name, &text);
    if (FAILED(hr)) return hr;
    // The guard takes the converted name here so that it outlives the call below.
    ansi.p = text;
    return ResolveNameA(container, text, sendRichInfo, count, entryId);
}

HRESULT GetEntryAddressOfType(IAddrBook* addressBook, ULONG count, LPENTRYID entryId, LPCWSTR addressType,
                              ULONG* sendRichInfo, LPWSTR* address) {
    if (!addressBook || !sendRichInfo || !address) return E_FAIL;
    *sendRichInfo = 0;
    *address = nullptr;

    SPropValue values[2]{};
    values[0].ulPropTag = PR_ENTRYID;
    values[0].Value.bin.cb = count;
    values[0].Value.bin.lpb = reinterpret_cast<LPBYTE>(entryId);
    values[1].ulPropTag = PR_RECIPIENT_TYPE;
    values[1].Value.l = MAPI_TO;
    AdrListGuard list;
    if (FAILED(MakeAdrList(2, values, &list.p))) return E_FAIL;

    SizedSPropTagArray(4, tags) = {4, {PR_ADDRTYPE_W, PR_EMAIL_ADDRESS_W, PR_SEND_RICH_INFO,
                                       PR_EMS_AB_PROXY_ADDRESSES_W}};
    // Fills in the requested properties for the entry named by its id, replacing the property
    // array in the list.
    if (FAILED(addressBook->PrepareRecips(0, reinterpret_cast<LPSPropTagArray>(&tags), list.p))) return E_FAIL;
    const ADRENTRY& entry = list.p->aEntries[0];
    if (entry.cValues == 3) return E_FAIL;

    LPSPropValue type = PpropFindProp(entry.rgPropVals, entry.cValues, PR_ADDRTYPE_W);
    LPSPropValue email = PpropFindProp(entry.rgPropVals, entry.cValues, PR_EMAIL_ADDRESS_W);
    LPSPropValue proxies = PpropFindProp(entry.rgPropVals, entry.cValues, PR_EMS_AB_PROXY_ADDRESSES_W);
    // Stays at this value when neither the entry's own type nor a proxy matches.
    HRESULT hr = kdAbEntryMissing;
    if (type && email && EqualNoCase<char16_t>(type->Value.lpszW, addressType)) {
        hr = CopyText<char16_t>(email->Value.lpszW, Length(email->Value.lpszW), address);
    } else if (proxies) {
        // The search goes on only past proxies of another type; a match or any other failure ends
        // it and becomes the result.
        for (ULONG i = 0; i < proxies->Value.MVszW.cValues && hr == kdAbEntryMissing; ++i)
            hr = MatchProxyAddressW(addressType, proxies->Value.MVszW.lppszW[i], address);
    }
    if (SUCCEEDED(hr))
        if (LPSPropValue rich = PpropFindProp(entry.rgPropVals, entry.cValues, PR_SEND_RICH_INFO))
            *sendRichInfo = rich->Value.b ? 1 : 0;
    return hr;
}

HRESULT MatchProxyAddressW(LPCWSTR addressType, LPCWSTR proxy, LPWSTR* address) {
    return MatchProxy<char16_t>(addressType, proxy, address);
}

HRESULT MatchProxyAddressA(LPCSTR addressType, LPCSTR proxy, LPSTR* address) {
    return MatchProxy<char>(addressType, proxy, address);
}

HRESULT AnsiToWideMapi(LPCSTR text, LPWSTR* out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    const std::u16string wide = AnsiToWide(text ? text : "", Length(text));
    // Any failure of the copy, running out of memory included, is reported as E_FAIL; the
    // DupString functions pass the code of CopyText on instead.
    return CopyText<char16_t>(wide.data(), wide.size(), out) == S_OK ? S_OK : E_FAIL;
}

HRESULT WideToAnsiMapi(LPCWSTR text, LPSTR* out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    const std::string ansi = WideToAnsi(text ? text : u"", Length(text));
    return CopyText<char>(ansi.data(), ansi.size(), out) == S_OK ? S_OK : E_FAIL;
}

HRESULT DupStringMapiA(LPCSTR text, LPSTR* out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    return CopyText<char>(text ? text : "", Length(text), out);
}

HRESULT DupStringMapiW(LPCWSTR text, LPWSTR* out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    return CopyText<char16_t>(text ? text : u"", Length(text), out);
}

HRESULT AllocAdrList(ULONG entries, LPADRLIST* out) {
    if (!out) return E_OUTOFMEMORY;
    *out = nullptr;
    // Room for at least one entry is allocated even for an empty list, while cEntries keeps the
    // requested 0.
    const size_t size = CbNewADRLIST(entries ? entries : 1);
    void* buf = nullptr;
    if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(size), &buf))) return E_OUTOFMEMORY;
    // Zeroing leaves unfilled entries with a null property array and a count of 0, so the list can
    // be freed before all entries are set.
    std::memset(buf, 0, size);
    *out = static_cast<LPADRLIST>(buf);
    (*out)->cEntries = entries;
    return S_OK;
}

HRESULT SetAdrEntry(ULONG index, ULONG count, LPSPropValue values, LPADRLIST list) {
    if (!list || index >= list->cEntries) return E_FAIL;
    LPSPropValue copy = nullptr;
    // Copied before the old array is freed, so a failure leaves the entry intact and values may
    // even point into that array.
    if (FAILED(ScDupPropset(static_cast<int>(count), values, MAPIAllocateBuffer, &copy))) return E_FAIL;
    ADRENTRY& entry = list->aEntries[index];
    MAPIFreeBuffer(entry.rgPropVals);
    entry.rgPropVals = copy;
    entry.cValues = count;
    return S_OK;
}

HRESULT MakeAdrList(ULONG count, LPSPropValue values, LPADRLIST* out) {
    if (!out) return E_FAIL;
    *out = nullptr;
    LPSPropValue copy = nullptr;
    if (FAILED(ScDupPropset(static_cast<int>(count), values, MAPIAllocateBuffer, &copy))) return E_FAIL;
    LPADRLIST list = nullptr;
    if (FAILED(AllocAdrList(1, &list))) {
        // The list does not own the copy yet, so it must be freed separately here.
        MAPIFreeBuffer(copy);
        return E_OUTOFMEMORY;
    }
    list->aEntries[0].rgPropVals = copy;
    list->aEntries[0].cValues = count;
    *out = list;
    return S_OK;
}

// A null *list counts as empty, so a list can be built from nothing. Both allocations come before
// any change, so on failure *list is as it was.
HRESULT AppendAdrEntry(ULONG count, LPSPropValue values, LPADRLIST* list) {
    if (!list) return E_FAIL;
    const ULONG old = *list ? (*list)->cEntries : 0;
    LPSPropValue copy = nullptr;
    if (FAILED(ScDupPropset(static_cast<int>(count), values, MAPIAllocateBuffer, &copy))) return E_FAIL;
    LPADRLIST grown = nullptr;
    if (FAILED(AllocAdrList(old + 1, &grown))) {
        MAPIFreeBuffer(copy);
        return E_OUTOFMEMORY;
    }
    // Moves the property arrays by pointer: with 2 old entries, slots 0 and 1 take over their
    // arrays and slot 2 gets the copy.
    for (ULONG i = 0; i < old; ++i) grown->aEntries[i] = (*list)->aEntries[i];
    grown->aEntries[old].rgPropVals = copy;
    grown->aEntries[old].cValues = count;
    // Frees only the old list block. FreePadrlist here would also free the arrays that now belong
    // to the grown list.
    MAPIFreeBuffer(*list);
    *list = grown;
    return S_OK;
}
