// The contact's e-mail entries as MAPI named properties of the item's message (address
// type, address, display name and entry id of each of three entries, the list of entries
// present and their bit mask), and Exchange entries resolved to SMTP addresses through
// the address book.
#include <strings.h>

#include <cstring>

#include "abconduit/conduit/AbConduit.h"
#include "abconduit/convert/AbConvert.h"
#include "abconduit/model/GContactsRecord.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/message/LoadMessage.h"
#include "platform/mapi/mapiguid.h"
#include "platform/mfc/CException.h"
#include "resources/ConduitStrings.h"

namespace {

constexpr const char* kModule = kdModuleResolveAddress;
// Entry n owns the four slots from 4 * n: address type, address, display name and entry id. The
// list and the mask follow at 12 and 13. Names, tags and values share this numbering.
constexpr int kEmailProps = 14;
constexpr int kListIndex = 12;
constexpr int kMaskIndex = 13;
constexpr const BYTE kOneOffProvider[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                           0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};

// Ids go up by 0x10 from entry to entry and by 1 inside an entry: slot 6 is entry 1, offset 2, so
// 0x8082 + 0x10 + 2 = 0x8094.
LONG EmailPropId(int index) {
    if (index == kListIndex) return 0x8028;
    if (index == kMaskIndex) return 0x8029;
    return 0x8082 + 0x10 * (index / 4) + index % 4;
}

ULONG EmailPropType(int index) {
    if (index == kListIndex) return PT_MV_LONG;
    if (index == kMaskIndex) return PT_LONG;
    return index % 4 == 3 ? PT_BINARY : PT_STRING8;
}

}  // namespace

// Asks for the ids once and keeps them in m_pEmailTags. MAPI_CREATE has an id assigned to a name
// not known yet. The member is set only after the whole array has passed, so a partial array is
// never kept.
BOOL AbConvert::ResolveEmailPropTags(IMessage* message) {
    if (m_pEmailTags) return TRUE;
    MAPINAMEID names[kEmailProps];
    LPMAPINAMEID pointers[kEmailProps];
    for (int i = 0; i < kEmailProps; ++i) {
        names[i].lpguid = const_cast<LPGUID>(&PSETID_Address);
        names[i].ulKind = MNID_ID;
        names[i].Kind.lID = EmailPropId(i);
        pointers[i] = &names[i];
    }
    LPSPropTagArray tags = nullptr;
    const HRESULT hr = message->GetIDsFromNames(kEmailProps, pointers, MAPI_CREATE, &tags);
    if (FAILED(hr) || !tags || tags->cValues != kEmailProps) {
        MAPIFreeBuffer(tags);
        return FALSE;
    }
    for (int i = 0; i < kEmailProps; ++i) {
        const ULONG tag = tags->aulPropTag[i];
        if (PROP_TYPE(tag) == PT_ERROR || PROP_ID(tag) == 0) {
            MAPIFreeBuffer(tags);
            return FALSE;
        }
        // The ids come back without a usable type. It is put in here because presence is later
        // tested by comparing whole tags, type included.
        tags->aulPropTag[i] = PROP_TAG(EmailPropType(i), PROP_ID(tag));
    }
    m_pEmailTags = tags;
    return TRUE;
}

// Returns all fourteen values in one buffer that the caller must free with MAPIFreeBuffer, or null
// on failure. A property the item lacks is no failure: GetProps still succeeds and marks that
// value's tag with PT_ERROR.
LPSPropValue AbConvert::ReadEmailProps(COleDispatchDriver& item) {
    try {
        IMessage* message = OpenItemMessage(item, MAPI_BEST_ACCESS);
        if (!message) return nullptr;
        LPSPropValue values = nullptr;
        ULONG count = 0;
        if (ResolveEmailPropTags(message) && FAILED(message->GetProps(m_pEmailTags, 0, &count, &values))) {
            MAPIFreeBuffer(values);
            values = nullptr;
        }
        message->Release();
        return values;
    } catch (CkdError* thrown) {
        thrown->AddContext(kModule, __LINE__);
        throw;
    } catch (...) {
        kdAddCaughtException(*m_pErrors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kModule, __LINE__);
        throw m_pErrors;
    }
}

// Takes n from 0 to 2. The first call loads m_pEmailValues and later ones reuse it until it is
// dropped. An SMTP entry gives its address; another type gives its display name or, with
// m_bUseEmailAddress set, the resolved address, falling back to the stored one.
CString AbConvert::GetEmailAddress(COleDispatchDriver& item, int n) {
    if (!m_pEmailValues) {
        m_pEmailValues = ReadEmailProps(item);
        if (!m_pEmailValues) {
            // Read without its e-mail entries, the item would lose them on the handheld.
            m_bEmailUnreadable = TRUE;
            CString description;
            g_pConduit->DescribeOutlookItem(item, description);
            m_pErrors->Add(kdResultItemUnreadable, LoadMessage(IDS_ERROR_OCCURRED_WHILE_CONVERTING_OUTLOOK),
                           description, kdStatusError, kModule, __LINE__);
            throw m_pErrors;
        }
    }
    try {
        const int base = 4 * n;
        // An absent property carries PT_ERROR in its tag, so the tags differ and its value, which
        // is then no pointer, is not read.
        auto present = [&](int i) { return m_pEmailValues[i].ulPropTag == m_pEmailTags->aulPropTag[i]; };
        auto text = [&](int i) { return present(i) ? CString(m_pEmailValues[i].Value.lpszA) : CString(); };
        const CString address = text(base + 1);
        const CString display = text(base + 2);
        // WriteEmailAddress leaves an entry without a type when its text is no SMTP address, with
        // the text in both string slots. Such text is read back here.
        if (!present(base)) return present(base + 1) ? address : display;
        const CString type = text(base);
        if (type == "SMTP") return address;
        if (!static_cast<AbConduit*>(g_pConduit)->m_bUseEmailAddress) return display;
        CString resolved = address;
        if (present(base + 2) && !display.IsEmpty()) {
            const SBinary* entryId = present(base + 3) ? &m_pEmailValues[base + 3].Value.bin : nullptr;
            CString smtp;
            if (ResolveSmtpAddress(display, type, address, entryId, smtp)) resolved = smtp;
        }
        return resolved;
    } catch (CkdError* thrown) {
        thrown->AddContext(kModule, __LINE__);
        throw;
    } catch (...) {
        kdAddCaughtException(*m_pErrors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kModule, __LINE__);
        throw m_pErrors;
    }
}

// Finds the address book entry by entryId if that has bytes, otherwise by resolving name, type and
// address, then searches its proxy addresses. On FALSE, out keeps its value.
BOOL AbConvert::ResolveSmtpAddress(const CString& displayName, const CString& type, const CString& address,
                                   const SBinary* entryId, CString& out) {
    BaseConduit* c = g_pConduit;
    LPADRBOOK book = nullptr;
    LPADRLIST list = nullptr;
    LPSPropValue proxies = nullptr;
    IMailUser* user = nullptr;
    BOOL found = FALSE;
    auto cleanup = [&] {
        if (list) FreePadrlist(list);
        MAPIFreeBuffer(proxies);
        if (user) user->Release();
        if (book) book->Release();
    };
    try {
        if (!c->m_pSession || FAILED(c->m_pSession->OpenAddressBook(0, nullptr, 0, &book))) {
            cleanup();
            return FALSE;
        }
        ULONG count = 0;
        LPENTRYID id = nullptr;
        if (entryId && entryId->cb) {
            count = entryId->cb;
            id = reinterpret_cast<LPENTRYID>(entryId->lpb);
        } else {
            MAPIAllocateBuffer(CbNewADRLIST(1), reinterpret_cast<LPVOID*>(&list));
            std::memset(list, 0, CbNewADRLIST(1));
            list->cEntries = 1;
            LPSPropValue props = nullptr;
            // The row's array is allocated apart from the list, because ResolveName may replace it
            // and FreePadrlist frees it separately. The strings belong to props through
            // MAPIAllocateMore. After the call the row is read through list, since props may be
            // stale.
            MAPIAllocateBuffer(3 * sizeof(SPropValue), reinterpret_cast<LPVOID*>(&props));
            const CString* texts[3] = {&displayName, &type, &address};
            const ULONG tags[3] = {PR_DISPLAY_NAME_A, PR_ADDRTYPE_A, PR_EMAIL_ADDRESS_A};
            for (int i = 0; i < 3; ++i) {
                props[i].ulPropTag = tags[i];
                props[i].dwAlignPad = 0;
                MAPIAllocateMore(static_cast<ULONG>(texts[i]->GetLength() + 1), props,
                                 reinterpret_cast<LPVOID*>(&props[i].Value.lpszA));
                std::memcpy(props[i].Value.lpszA, texts[i]->GetString(), static_cast<size_t>(texts[i]->GetLength()) + 1);
            }
            list->aEntries[0].cValues = 3;
            list->aEntries[0].rgPropVals = props;
            const HRESULT hr = book->ResolveName(0, 8, nullptr, list);
            if (hr == MAPI_E_AMBIGUOUS_RECIP) {
                c->LogEntry(LoadMessage(IDS_RECIPIENT_MATCHES_MORE_THAN_ONE, displayName, type, address), -1, FALSE,
                            TRUE, TRUE, TRUE);
            }
            LPSPropValue resolved =
                FAILED(hr) ? nullptr
                           : PpropFindProp(list->aEntries[0].rgPropVals, list->aEntries[0].cValues, PR_ENTRYID);
            if (!resolved) {
                cleanup();
                return FALSE;
            }
            count = resolved->Value.bin.cb;
            id = reinterpret_cast<LPENTRYID>(resolved->Value.bin.lpb);
        }
        ULONG objectType = 0;
        if (FAILED(book->OpenEntry(count, id, nullptr, MAPI_BEST_ACCESS, &objectType,
                                   reinterpret_cast<LPUNKNOWN*>(&user))) ||
            FAILED(HrGetOneProp(user, PR_EMS_AB_PROXY_ADDRESSES_A, &proxies))) {
            cleanup();
            return FALSE;
        }
        // Exchange marks the primary address with SMTP: in capitals and the others with smtp:. A
        // lower-case proxy is taken provisionally, a capital one replaces it and ends the search.
        // Without a primary address the last SMTP proxy stands.
        for (ULONG i = 0; i < proxies->Value.MVszA.cValues; ++i) {
            const char* proxy = proxies->Value.MVszA.lppszA[i];
            if (!proxy || strncasecmp(proxy, "smtp:", 5) != 0) continue;
            out = proxy + 5;
            found = TRUE;
            if (std::strncmp(proxy, "SMTP:", 5) == 0) break;
        }
        cleanup();
        return found;
    } catch (...) {
        cleanup();
        kdAddCaughtException(*m_pErrors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kModule, __LINE__);
        throw m_pErrors;
    }
}

// Tests the shape only: exactly one @, not in first place, and a later dot with at least one
// character between. With the @ at 1, a dot at 3 passes (3 > 2) and one at 2 fails.
BOOL AbConvert::IsSmtpAddress(const CString& text) {
    const int at = text.Find('@');
    if (at <= 0) return FALSE;
    if (text.Find('@', at + 1) >= 0) return FALSE;
    const int dot = text.Find('.', at + 1);
    return dot > at + 1;
}

// Builds an entry id that carries the address itself, in a fixed order: 24 leading bytes, then
// name, type and address, each ended by a zero byte. A five-character text with type SMTP gives 24
// + 6 + 5 + 6 = 41 bytes.
void AbConvert::MakeOneOffEntryId(const CString& name, const CString& type, const CString& address, CByteArray& out) {
    out.RemoveAll();
    for (int i = 0; i < 4; ++i) out.Add(0);
    for (BYTE b : kOneOffProvider) out.Add(b);
    const BYTE versionAndFlags[4] = {0x00, 0x00, 0x01, 0x00};
    for (BYTE b : versionAndFlags) out.Add(b);
    for (const CString* s : {&name, &type, &address}) {
        for (int i = 0; i < s->GetLength(); ++i) out.Add(static_cast<BYTE>((*s)[i]));
        out.Add(0);
    }
}

// The entry's present value as the handheld would have been given it before this write:
// the address of an SMTP entry, the display name of another.
CString AbConvert::PresentEmail(int first) const {
    auto present = [&](int i) { return m_pEmailValues && m_pEmailValues[i].ulPropTag == m_pEmailTags->aulPropTag[i]; };
    if (!present(first)) return CString();
    const CString type = m_pEmailValues[first].Value.lpszA;
    const int i = type == "SMTP" ? first + 1 : first + 2;
    return present(i) ? CString(m_pEmailValues[i].Value.lpszA) : CString();
}

// The queued property points into m_emailStrings, so this slot must keep its text, and the vector
// its size, until SetProps has run. Each slot is queued at most once in a write.
void AbConvert::SetEmailString(int index, const CString& text) {
    m_emailStrings[static_cast<size_t>(index)] = text.str();
    SPropValue& v = m_emailProps[m_nEmailProps++];
    v.ulPropTag = m_pEmailTags->aulPropTag[index];
    v.dwAlignPad = 0;
    v.Value.lpszA = m_emailStrings[static_cast<size_t>(index)].data();
}

void AbConvert::DeleteEmailProp(int index) {
    m_emailDeleteTags.aulPropTag[m_nEmailDeletes++] = m_pEmailTags->aulPropTag[index];
    m_emailDeleteTags.cValues = m_nEmailDeletes;
}

// Only queues the changes of one entry; WriteEmailAddresses applies them. The mask is changed in
// place in m_emailProps[0], which the caller must have filled before. TRUE means that the entry's
// bit is set on return.
BOOL AbConvert::WriteEmailAddress(DWORD bit, const CString& text, int first, int* counter) {
    LONG& mask = m_emailProps[0].Value.l;
    const CString present = PresentEmail(first);
    // Unchanged: the text the entry gives now, or the one the handheld was given for it.
    if (text == present || text == m_emailShown[first / 4]) {
        // Nothing is queued for an unchanged entry. Without the comparison with m_emailShown, an
        // Exchange entry shown as its SMTP address would be rewritten and lose its own type and
        // entry id.
        if (mask & static_cast<LONG>(bit)) {
            ++*counter;
            return TRUE;
        }
        return FALSE;
    }
    if (text.IsEmpty()) {
        mask &= ~static_cast<LONG>(bit);
        SetEmailString(first + 1, "");
        SetEmailString(first + 2, "");
        DeleteEmailProp(first);
        DeleteEmailProp(first + 3);
        return FALSE;
    }
    SetEmailString(first + 1, text);
    SetEmailString(first + 2, text);
    // Text that is no SMTP address stays readable in both string slots, but the entry loses type,
    // entry id and mask bit, and so its place in the list.
    if (!IsSmtpAddress(text)) {
        mask &= ~static_cast<LONG>(bit);
        DeleteEmailProp(first);
        DeleteEmailProp(first + 3);
        return FALSE;
    }
    SetEmailString(first, "SMTP");
    mask |= static_cast<LONG>(bit);
    CByteArray id;
    MakeOneOffEntryId(text, "SMTP", text, id);
    auto& bytes = m_emailBinaries[static_cast<size_t>(first + 3)];
    bytes.assign(id.GetData(), id.GetData() + id.GetSize());
    SPropValue& v = m_emailProps[m_nEmailProps++];
    v.ulPropTag = m_pEmailTags->aulPropTag[first + 3];
    v.dwAlignPad = 0;
    v.Value.bin.cb = static_cast<ULONG>(bytes.size());
    v.Value.bin.lpb = bytes.data();
    ++*counter;
    return TRUE;
}

// Reads the entries afresh, queues what differs, then applies and saves it. A failure caught here
// sets m_bEmailWriteFailed, which this method does not reset, and so gives
// kdResultOutlookOperation.
DWORD AbConvert::WriteEmailAddresses(GContactsRecord* record, COleDispatchDriver& item) {
    BaseConduit* c = g_pConduit;
    IMessage* message = nullptr;
    try {
        // Dropped so that the first GetEmailAddress below reads the item as it is now, not values
        // cached earlier.
        MAPIFreeBuffer(m_pEmailValues);
        m_pEmailValues = nullptr;
        for (int n = 0; n < 3; ++n) {
            m_emailShown[n] = GetEmailAddress(item, n);
            // Only a pending text is a change. With m_emailPending 5, texts 0 and 2 are kept, and
            // text 1 becomes the one shown, which then counts as unchanged.
            if (!(m_emailPending & (1u << n))) m_emailText[n] = m_emailShown[n];
        }
        message = OpenItemMessage(item, MAPI_BEST_ACCESS);
        if (!message || !ResolveEmailPropTags(message)) {
            AddRecordEntry(kdResultOutlookOperation, record, __LINE__);
            throw m_pErrors;
        }
        m_emailStrings.assign(kEmailProps, std::string());
        m_emailBinaries.assign(kEmailProps, std::vector<BYTE>());
        m_nEmailProps = 0;
        m_nEmailDeletes = 0;
        m_emailDeleteTags.cValues = 0;
        const bool hasMask = m_pEmailValues[kMaskIndex].ulPropTag == m_pEmailTags->aulPropTag[kMaskIndex];
        m_emailProps[0].ulPropTag = m_pEmailTags->aulPropTag[kMaskIndex];
        m_emailProps[0].dwAlignPad = 0;
        m_emailProps[0].Value.l = hasMask ? m_pEmailValues[kMaskIndex].Value.l : 0;
        m_nEmailProps = 1;
        int counter = 0;
        WriteEmailAddress(1, m_emailText[0], 0, &counter);
        WriteEmailAddress(2, m_emailText[1], 4, &counter);
        WriteEmailAddress(4, m_emailText[2], 8, &counter);

        // The list of entries: e-mails present first, then the other entries it had.
        m_emailList.clear();
        const LONG mask = m_emailProps[0].Value.l;
        for (LONG n = 0; n < 3; ++n)
            if (mask & (1L << n)) m_emailList.push_back(n);
        if (m_pEmailValues[kListIndex].ulPropTag == m_pEmailTags->aulPropTag[kListIndex]) {
            const auto& old = m_pEmailValues[kListIndex].Value.MVl;
            // The old list's leading values below 3 are the e-mails, already rebuilt from the
            // mask. An old list of 0, 2, 5 with mask 3 becomes 0, 1, 5.
            ULONG from = 0;
            while (from < old.cValues && old.lpl[from] < 3) ++from;
            for (ULONG i = from; i < old.cValues; ++i) m_emailList.push_back(old.lpl[i]);
        }
        // MAPI takes no multi-valued property without values, so an empty list is deleted instead
        // of set.
        if (m_emailList.empty()) {
            DeleteEmailProp(kListIndex);
        } else {
            SPropValue& v = m_emailProps[m_nEmailProps++];
            v.ulPropTag = m_pEmailTags->aulPropTag[kListIndex];
            v.dwAlignPad = 0;
            v.Value.MVl.cValues = static_cast<ULONG>(m_emailList.size());
            v.Value.MVl.lpl = m_emailList.data();
        }
        HRESULT hr = message->SetProps(m_nEmailProps, m_emailProps, nullptr);
        if (FAILED(hr)) {
            c->ReportMapiError(hr, message, 0x4018);
            throw m_pErrors;
        }
        if (m_nEmailDeletes) {
            hr = message->DeleteProps(reinterpret_cast<LPSPropTagArray>(&m_emailDeleteTags), nullptr);
            if (FAILED(hr)) {
                c->ReportMapiError(hr, message, 0x4019);
                throw m_pErrors;
            }
        }
    } catch (CException*) {
        AddRecordEntry(kdResultOutlookOperation, record, __LINE__);
        kdAddCaughtException(*m_pErrors, kdResultOutlookOperation, IDS_EXCEPTION_THROWN_LINE, kModule, __LINE__);
        m_bEmailWriteFailed = TRUE;
    } catch (CkdError* thrown) {
        thrown->AddContext(kModule, __LINE__);
        m_bEmailWriteFailed = TRUE;
    } catch (...) {
        kdAddCaughtException(*m_pErrors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kModule, __LINE__);
        m_bEmailWriteFailed = TRUE;
    }
    // Reached after a caught failure too, so the message is released on either path. The queued
    // changes reach the stored item only through SaveChanges.
    if (message) {
        if (FAILED(message->SaveChanges(0))) m_bEmailWriteFailed = TRUE;
        message->Release();
    }
    m_emailStrings.clear();
    m_emailBinaries.clear();
    m_emailList.clear();
    return m_bEmailWriteFailed ? kdResultOutlookOperation : 0;
}
