// Property values between MAPI and the store, restrictions, and named properties.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/mapi/MapiImpl.h"
#include "platform/sim/OutlookSchema.h"
#include "platform/sim/World.h"
#include "platform/win/codepage.h"

namespace mapi_impl {

sim::Outlook& O() { return sim::TheOutlook(); }

// The simulation decides the result by operation name. Table::enter() passes names such as
// "IMAPITable::QueryRows" and stops on anything but zero.
HRESULT Call(const char* operation) { return static_cast<HRESULT>(sim::PlatformCall(operation)); }

namespace {

// A null pointer becomes an empty string. The length is counted up to the terminator because
// WideToAnsi is given it explicitly.
std::string Ansi(LPCWSTR w) {
    if (!w) return std::string();
    size_t n = 0;
    while (w[n]) ++n;
    return WideToAnsi(w, n);
}

int64_t FileTimeOf(const FILETIME& ft) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // A high part of 1 and a low part of 2 give 4294967298.
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// The inverse of FileTimeOf. The split is done on the unsigned form so that both halves keep their
// exact bits even for a negative value.
FILETIME FileTimeFrom(int64_t v) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) >> 32);
    return ft;
}

// Memory from here is chained to parent and goes away when the parent is released with
// MAPIFreeBuffer. It must not be freed by itself.
SCODE More(size_t size, void* parent, void** out) {
    return MAPIAllocateMore(static_cast<ULONG>(size), parent, out);
}

// Copies the terminator too, and returns null when there is no memory, which FromSim turns into an
// error value.
LPSTR CopyAnsi(const std::string& s, void* parent) {
    void* p = nullptr;
    if (FAILED(More(s.size() + 1, parent, &p))) return nullptr;
    std::memcpy(p, s.c_str(), s.size() + 1);
    return static_cast<LPSTR>(p);
}

LPWSTR CopyWide(const std::string& s, void* parent) {
    std::u16string w = AnsiToWide(s);
    void* p = nullptr;
    // The size is in bytes and includes the terminator: two characters need 3 units, or 6 bytes.
    if (FAILED(More((w.size() + 1) * sizeof(char16_t), parent, &p))) return nullptr;
    std::memcpy(p, w.c_str(), (w.size() + 1) * sizeof(char16_t));
    return static_cast<LPWSTR>(p);
}

bool IsString(ULONG t) { return t == PT_STRING8 || t == PT_UNICODE; }
bool IsMvString(ULONG t) { return t == PT_MV_STRING8 || t == PT_MV_UNICODE; }

}  // namespace

// The value is built in a local and moved to out at the end, so a failure leaves out as it was.
// Strings and bytes are copied, and the result does not depend on the caller's buffers.
HRESULT ToSim(const SPropValue& v, sim::Value* out) {
    sim::Value r;
    const ULONG t = PROP_TYPE(v.ulPropTag);
    r.type = static_cast<uint16_t>(t);
    switch (t) {
    case PT_I2: r.i = v.Value.i; break;
    case PT_LONG: r.i = v.Value.l; break;
    case PT_BOOLEAN: r.i = v.Value.b ? 1 : 0; break;
    case PT_R4: r.d = v.Value.flt; break;
    case PT_DOUBLE:
    case PT_APPTIME: r.d = v.Value.dbl; break;
    case PT_CURRENCY: r.i = v.Value.cur.int64; break;
    case PT_I8: r.i = v.Value.li.QuadPart; break;
    case PT_SYSTIME: r.i = FileTimeOf(v.Value.ft); break;
    case PT_STRING8: r.s = v.Value.lpszA ? v.Value.lpszA : ""; break;
    case PT_UNICODE:
        // Wide strings are stored as ANSI under the 8-bit type, so the store side has one string
        // form. FromSim widens them again when a caller asks for Unicode.
        r.type = sim::kPtString8;
        r.s = Ansi(v.Value.lpszW);
        break;
    case PT_BINARY:
        // A null pointer is accepted only together with a zero count, which gives an empty binary.
        if (v.Value.bin.cb && !v.Value.bin.lpb) return MAPI_E_INVALID_PARAMETER;
        r.bin.assign(v.Value.bin.lpb, v.Value.bin.lpb + v.Value.bin.cb);
        break;
    case PT_CLSID:
        if (!v.Value.lpguid) return MAPI_E_INVALID_PARAMETER;
        // A GUID is kept as its 16 raw bytes in the same field as binary data, and FromSim checks
        // for that length before handing it back.
        r.bin.assign(reinterpret_cast<const BYTE*>(v.Value.lpguid), reinterpret_cast<const BYTE*>(v.Value.lpguid) + 16);
        break;
    case PT_MV_LONG:
        for (ULONG i = 0; i < v.Value.MVl.cValues; ++i) r.mvi.push_back(v.Value.MVl.lpl[i]);
        break;
    case PT_MV_STRING8:
        for (ULONG i = 0; i < v.Value.MVszA.cValues; ++i)
            r.mvs.push_back(v.Value.MVszA.lppszA[i] ? v.Value.MVszA.lppszA[i] : "");
        break;
    case PT_MV_UNICODE:
        // As with the single wide string, the type changes to the 8-bit one along with the text.
        r.type = sim::kPtMvString8;
        for (ULONG i = 0; i < v.Value.MVszW.cValues; ++i) r.mvs.push_back(Ansi(v.Value.MVszW.lppszW[i]));
        break;
    case PT_MV_BINARY:
        for (ULONG i = 0; i < v.Value.MVbin.cValues; ++i) {
            const SBinary& b = v.Value.MVbin.lpbin[i];
            r.mvb.emplace_back(b.lpb, b.lpb + b.cb);
        }
        break;
    default: return MAPI_E_INVALID_TYPE;
    }
    *out = std::move(r);
    return S_OK;
}

// Keeps the property id and swaps the type for PT_ERROR, so the caller still sees which property
// failed. Tag 0x0037001E becomes 0x0037000A.
void ErrorValue(ULONG tag, SCODE error, SPropValue* dst) {
    dst->ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
    dst->dwAlignPad = 0;
    dst->Value.err = error;
}

// Fills dst in every case and returns false when what it holds is an error value. Data that does
// not fit in SPropValue itself is allocated under parent, which must therefore outlive dst.
bool FromSim(ULONG tag, const sim::Value* v, SPropValue* dst, void* parent) {
    // Clearing first means that a pointer not set below, such as that of an empty binary, reads as
    // null.
    std::memset(dst, 0, sizeof *dst);
    if (!v) {
        ErrorValue(tag, MAPI_E_NOT_FOUND, dst);
        return false;
    }
    // A stored error is passed on with its own code, whatever type the caller asked for.
    if (v->type == PT_ERROR) {
        ErrorValue(tag, static_cast<SCODE>(v->i), dst);
        return false;
    }
    ULONG want = PROP_TYPE(tag);
    const ULONG have = v->type;
    // A tag of unspecified type takes the stored type, and the returned tag then names that type.
    if (want == PT_UNSPECIFIED) want = have;
    // The only conversion offered is between ANSI and Unicode strings, single or multi-valued. A
    // stored PT_LONG asked for as PT_I2 is reported as not found.
    const bool compatible = want == have || (IsString(want) && IsString(have)) ||
                            (IsMvString(want) && IsMvString(have));
    if (!compatible) {
        ErrorValue(tag, MAPI_E_NOT_FOUND, dst);
        return false;
    }
    dst->ulPropTag = PROP_TAG(want, PROP_ID(tag));
    void* p = nullptr;
    bool ok = true;  // false: the value's data could not be allocated
    switch (want) {
    case PT_I2: dst->Value.i = static_cast<short>(v->i); break;
    case PT_LONG: dst->Value.l = static_cast<LONG>(v->i); break;
    case PT_BOOLEAN: dst->Value.b = v->i ? 1 : 0; break;
    case PT_R4: dst->Value.flt = static_cast<float>(v->d); break;
    case PT_DOUBLE:
    case PT_APPTIME: dst->Value.dbl = v->d; break;
    case PT_CURRENCY: dst->Value.cur.int64 = v->i; break;
    case PT_I8: dst->Value.li.QuadPart = v->i; break;
    case PT_SYSTIME: dst->Value.ft = FileTimeFrom(v->i); break;
    case PT_STRING8: ok = (dst->Value.lpszA = CopyAnsi(v->s, parent)) != nullptr; break;
    case PT_UNICODE: ok = (dst->Value.lpszW = CopyWide(v->s, parent)) != nullptr; break;
    case PT_BINARY:
        dst->Value.bin.cb = static_cast<ULONG>(v->bin.size());
        // An empty binary needs no allocation: ok stays true and the pointer stays null.
        if (!v->bin.empty() && (ok = SUCCEEDED(More(v->bin.size(), parent, &p)))) {
            std::memcpy(p, v->bin.data(), v->bin.size());
            dst->Value.bin.lpb = static_cast<LPBYTE>(p);
        }
        break;
    case PT_CLSID:
        if (v->bin.size() == 16 && (ok = SUCCEEDED(More(16, parent, &p)))) {
            std::memcpy(p, v->bin.data(), 16);
            dst->Value.lpguid = static_cast<LPGUID>(p);
        }
        break;
    case PT_MV_LONG:
        dst->Value.MVl.cValues = static_cast<ULONG>(v->mvi.size());
        // At least one element is allocated, so an empty list comes back with a count of 0 and a
        // pointer that is not null.
        if ((ok = SUCCEEDED(More(std::max<size_t>(1, v->mvi.size()) * sizeof(LONG), parent, &p)))) {
            auto* a = static_cast<LONG*>(p);
            for (size_t i = 0; i < v->mvi.size(); ++i) a[i] = static_cast<LONG>(v->mvi[i]);
            dst->Value.MVl.lpl = a;
        }
        break;
    case PT_MV_STRING8:
    case PT_MV_UNICODE:
        // The ANSI and wide arrays have the same layout, a count followed by a pointer, so setting
        // the count through MVszA serves both.
        dst->Value.MVszA.cValues = static_cast<ULONG>(v->mvs.size());
        if ((ok = SUCCEEDED(More(std::max<size_t>(1, v->mvs.size()) * sizeof(void*), parent, &p)))) {
            if (want == PT_MV_STRING8) {
                auto* a = static_cast<LPSTR*>(p);
                // The copy stands before "&& ok" so that it runs even after an earlier failure.
                // Each slot is then either a string or null, never left unset.
                for (size_t i = 0; i < v->mvs.size(); ++i) ok = (a[i] = CopyAnsi(v->mvs[i], parent)) && ok;
                dst->Value.MVszA.lppszA = a;
            } else {
                auto* a = static_cast<LPWSTR*>(p);
                for (size_t i = 0; i < v->mvs.size(); ++i) ok = (a[i] = CopyWide(v->mvs[i], parent)) && ok;
                dst->Value.MVszW.lppszW = a;
            }
        }
        break;
    case PT_MV_BINARY:
        dst->Value.MVbin.cValues = static_cast<ULONG>(v->mvb.size());
        if ((ok = SUCCEEDED(More(std::max<size_t>(1, v->mvb.size()) * sizeof(SBinary), parent, &p)))) {
            auto* a = static_cast<SBinary*>(p);
            for (size_t i = 0; i < v->mvb.size(); ++i) {
                a[i].cb = static_cast<ULONG>(v->mvb[i].size());
                // Set before the empty and failure paths, both of which leave the pointer as it is
                // here.
                a[i].lpb = nullptr;
                void* q = nullptr;
                if (v->mvb[i].empty()) continue;
                if (SUCCEEDED(More(v->mvb[i].size(), parent, &q))) {
                    std::memcpy(q, v->mvb[i].data(), v->mvb[i].size());
                    a[i].lpb = static_cast<LPBYTE>(q);
                } else {
                    ok = false;
                }
            }
            dst->Value.MVbin.lpbin = a;
        }
        break;
    default: ErrorValue(tag, MAPI_E_NOT_FOUND, dst); return false;
    }
    // As MAPI does, a value whose data found no memory comes back as an error value.
    if (!ok) {
        // The partly built value is overwritten as a whole. Pieces already allocated stay chained
        // to parent and are released with it.
        ErrorValue(tag, MAPI_E_NOT_ENOUGH_MEMORY, dst);
        return false;
    }
    return true;
}

// A null array gives an empty list, so callers that must tell the two apart have to test the
// pointer first.
std::vector<ULONG> TagsOf(LPSPropTagArray tags) {
    std::vector<ULONG> r;
    if (tags)
        for (ULONG i = 0; i < tags->cValues; ++i) r.push_back(tags->aulPropTag[i]);
    return r;
}

HRESULT BuildValues(const std::vector<ULONG>& tags, const std::function<std::optional<sim::Value>(ULONG)>& lookup,
                    ULONG* count, LPSPropValue* values) {
    // Holds the looked-up value so that a pointer to it can be handed on. The next lookup
    // overwrites it, so each pointer is good only until then.
    std::optional<sim::Value> last;
    return BuildValuesFrom(
        tags,
        [&](ULONG tag) -> const sim::Value* {
            last = lookup(tag);
            return last ? &*last : nullptr;
        },
        count, values);
}

// The form for callers that already hold the values: the lookup returns a pointer, so nothing is
// copied on the way to BuildValuesWith.
HRESULT BuildValuesFrom(const std::vector<ULONG>& tags, const std::function<const sim::Value*(ULONG)>& lookup,
                        ULONG* count, LPSPropValue* values) {
    return BuildValuesWith(tags, lookup, count, values);
}

// Reckons the extra memory FromSim will request for one value, so its cases must keep step with
// the allocations there. For "abc" that is room for 4 bytes as ANSI and 8 as Unicode. Absent and
// error values need none, and multi-valued types are reported as 0.
size_t DataRoom(ULONG tag, const sim::Value* v) {
    if (!v || v->type == PT_ERROR) return 0;
    const ULONG want = PROP_TYPE(tag) == PT_UNSPECIFIED ? v->type : PROP_TYPE(tag);
    switch (want) {
    case PT_STRING8: return MoreRoom(v->s.size() + 1);
    case PT_UNICODE: return MoreRoom((v->s.size() + 1) * sizeof(char16_t));
    case PT_BINARY: return v->bin.empty() ? 0 : MoreRoom(v->bin.size());
    case PT_CLSID: return v->bin.size() == 16 ? MoreRoom(16) : 0;
    default: return 0;
    }
}

// ---- Restrictions ----

HRESULT CopyRestriction(const SRestriction* in, Restriction* out) {
    // Null is refused here, at the top and for nested entries alike. Table::Restrict, where null
    // means no restriction, deals with it before calling.
    if (!in) return MAPI_E_INVALID_PARAMETER;
    // The copy is deep, so the table can keep it after the caller frees the original. It reaches
    // out only when every part has been copied.
    Restriction r;
    r.rt = in->rt;
    auto copyValue = [&](LPSPropValue v) -> HRESULT {
        if (!v) return MAPI_E_INVALID_PARAMETER;
        sim::Value x;
        HRESULT hr = ToSim(*v, &x);
        if (FAILED(hr)) return hr;
        r.value = x;
        return S_OK;
    };
    auto copyList = [&](ULONG n, LPSRestriction list) -> HRESULT {
        // A count of 0 may come with a null list and yields an empty AND or OR.
        if (n && !list) return MAPI_E_INVALID_PARAMETER;
        for (ULONG i = 0; i < n; ++i) {
            Restriction s;
            HRESULT hr = CopyRestriction(&list[i], &s);
            if (FAILED(hr)) return hr;
            r.sub.push_back(std::move(s));
        }
        return S_OK;
    };
    HRESULT hr = S_OK;
    switch (in->rt) {
    case RES_AND: hr = copyList(in->res.resAnd.cRes, in->res.resAnd.lpRes); break;
    case RES_OR: hr = copyList(in->res.resOr.cRes, in->res.resOr.lpRes); break;
    // The single operand is copied as a list of one, which is why Matches reads sub[0].
    case RES_NOT: hr = copyList(1, in->res.resNot.lpRes); break;
    case RES_CONTENT:
        r.fuzzy = in->res.resContent.ulFuzzyLevel;
        r.tag = in->res.resContent.ulPropTag;
        hr = copyValue(in->res.resContent.lpProp);
        break;
    case RES_PROPERTY:
        r.relop = in->res.resProperty.relop;
        r.tag = in->res.resProperty.ulPropTag;
        hr = copyValue(in->res.resProperty.lpProp);
        break;
    case RES_COMPAREPROPS:
        r.relop = in->res.resCompareProps.relop;
        r.tag = in->res.resCompareProps.ulPropTag1;
        // The second tag matters beyond matching: Table::AddIds reads it to ask a selective source
        // for both properties.
        r.tag2 = in->res.resCompareProps.ulPropTag2;
        break;
    case RES_BITMASK:
        r.relop = in->res.resBitMask.relBMR;
        r.tag = in->res.resBitMask.ulPropTag;
        r.mask = in->res.resBitMask.ulMask;
        break;
    case RES_SIZE:
        r.relop = in->res.resSize.relop;
        r.tag = in->res.resSize.ulPropTag;
        // The size to compare with shares the mask field; rt tells which meaning applies.
        r.mask = in->res.resSize.cb;
        break;
    case RES_EXIST: r.tag = in->res.resExist.ulPropTag; break;
    case RES_COMMENT:
        // A comment without an inner restriction leaves sub empty, and Matches then lets each row
        // pass.
        if (in->res.resComment.lpRes) hr = copyList(1, in->res.resComment.lpRes);
        break;
    // Kinds not handled above, such as a subobject restriction, are refused when copied rather
    // than silently failing to match later.
    default: return MAPI_E_TOO_COMPLEX;
    }
    if (FAILED(hr)) return hr;
    *out = std::move(r);
    return S_OK;
}

namespace {

// Returns -1, 0 or 1. The type of a picks the field that is read from both sides, so callers first
// check that the types are equal or that both are strings.
int Compare(const sim::Value& a, const sim::Value& b) {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    if (IsString(a.type) && IsString(b.type)) {
        int c = strcasecmp(a.s.c_str(), b.s.c_str());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    switch (a.type) {
    case PT_R4:
    case PT_DOUBLE:
    case PT_APPTIME: return cmp(a.d, b.d);
    case PT_BINARY:
    case PT_CLSID: {
        // Bytes are compared over the common length first, and the shorter one is lower on a tie:
        // 01 02 comes before 01 02 00. The memcmp is skipped when that length is 0, as the data
        // pointers may then be null.
        size_t n = std::min(a.bin.size(), b.bin.size());
        int c = n ? std::memcmp(a.bin.data(), b.bin.data(), n) : 0;
        if (c) return c < 0 ? -1 : 1;
        return cmp(a.bin.size(), b.bin.size());
    }
    default: return cmp(a.i, b.i);
    }
}

// Takes the sign from a comparison of the row's value with the wanted one. An operator not listed,
// such as RELOP_RE, matches nothing.
bool Relop(ULONG relop, int c) {
    switch (relop) {
    case RELOP_LT: return c < 0;
    case RELOP_LE: return c <= 0;
    case RELOP_GT: return c > 0;
    case RELOP_GE: return c >= 0;
    case RELOP_EQ: return c == 0;
    case RELOP_NE: return c != 0;
    default: return false;
    }
}

// The single values of a property: itself, or each value of a multi-valued one.
std::vector<sim::Value> Singles(const sim::Value& v) {
    std::vector<sim::Value> r;
    if (!(v.type & MV_FLAG)) {
        r.push_back(v);
        return r;
    }
    // Without the multi-value flag the element has its single type: 0x101E becomes 0x001E. The
    // elements can then go through the same comparisons as ordinary values.
    const uint16_t t = static_cast<uint16_t>(v.type & ~MV_FLAG);
    // ToSim fills just one of the three lists, the one for the type. If they are all empty the
    // result is empty too, and no content or property test can succeed.
    for (const auto& s : v.mvs) {
        sim::Value x;
        x.type = t;
        x.s = s;
        r.push_back(x);
    }
    for (auto i : v.mvi) {
        sim::Value x;
        x.type = t;
        x.i = i;
        r.push_back(x);
    }
    for (const auto& b : v.mvb) {
        sim::Value x;
        x.type = t;
        x.bin = b;
        r.push_back(x);
    }
    return r;
}

bool ContentMatch(ULONG fuzzy, const sim::Value& have, const sim::Value& want) {
    const bool ignoreCase = fuzzy & (FL_IGNORECASE | FL_LOOSE);
    // The low 16 bits select full, prefix or substring matching, while the case flags sit above
    // them.
    const ULONG level = fuzzy & 0xFFFF;
    if (IsString(have.type) && IsString(want.type)) {
        std::string h = have.s, w = want.s;
        if (ignoreCase) {
            // The cast to unsigned char is needed because tolower is undefined for negative
            // values, which accented ANSI characters have where char is signed.
            for (auto& c : h) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            for (auto& c : w) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
        if (level == FL_SUBSTRING) return h.find(w) != std::string::npos;
        if (level == FL_PREFIX) return h.compare(0, w.size(), w) == 0 && h.size() >= w.size();
        // Any level other than substring or prefix means the whole string must be equal. With case
        // ignored, "Re: Plan" has the prefix "re:" but does not equal it.
        return h == w;
    }
    if (have.type == PT_BINARY && want.type == PT_BINARY) {
        const auto& h = have.bin;
        const auto& w = want.bin;
        if (level == FL_SUBSTRING) return std::search(h.begin(), h.end(), w.begin(), w.end()) != h.end();
        if (level == FL_PREFIX) return h.size() >= w.size() && std::equal(w.begin(), w.end(), h.begin());
        return h == w;
    }
    return false;
}

// Looks up by id alone and ignores the type in the tag, so a Unicode tag finds a stored ANSI
// string. The pointer goes into the row and is good only while the row is unchanged.
const sim::Value* Find(const RowMap& row, ULONG tag) {
    auto it = row.find(static_cast<uint16_t>(PROP_ID(tag)));
    return it == row.end() ? nullptr : &it->second;
}

size_t SizeOf(const sim::Value& v) {
    // The terminator counts, so "abc" has size 4.
    if (IsString(v.type)) return v.s.size() + 1;
    if (v.type == PT_BINARY) return v.bin.size();
    return 8;
}

}  // namespace

// Works down the restriction tree that CopyRestriction built. An empty AND is true and an empty OR
// is false. Tests on a property the row lacks are false, so a NOT around such a test is true.
bool Matches(const Restriction& r, const RowMap& row) {
    switch (r.rt) {
    case RES_AND:
        return std::all_of(r.sub.begin(), r.sub.end(), [&](const Restriction& s) { return Matches(s, row); });
    case RES_OR:
        return std::any_of(r.sub.begin(), r.sub.end(), [&](const Restriction& s) { return Matches(s, row); });
    case RES_NOT: return r.sub.empty() || !Matches(r.sub[0], row);
    case RES_COMMENT: return r.sub.empty() || Matches(r.sub[0], row);
    case RES_EXIST: return Find(row, r.tag) != nullptr;
    case RES_CONTENT: {
        const sim::Value* v = Find(row, r.tag);
        if (!v || !r.value) return false;
        // One matching element is enough for a multi-valued property.
        for (const auto& s : Singles(*v))
            if (ContentMatch(r.fuzzy, s, *r.value)) return true;
        return false;
    }
    case RES_PROPERTY: {
        const sim::Value* v = Find(row, r.tag);
        if (!v || !r.value) return false;
        for (const auto& s : Singles(*v)) {
            const sim::Value& want = *r.value;
            const bool comparable = s.type == want.type || (IsString(s.type) && IsString(want.type));
            // Here too a single element decides, even for RELOP_NE: the values "a" and "b" pass
            // "not equal to a" because of "b". Values of types that cannot be compared are passed
            // over, whatever the operator.
            if (comparable && Relop(r.relop, Compare(s, want))) return true;
        }
        return false;
    }
    case RES_COMPAREPROPS: {
        const sim::Value* a = Find(row, r.tag);
        const sim::Value* b = Find(row, r.tag2);
        // Both properties must be present with exactly the same type; otherwise the row fails,
        // even for RELOP_NE.
        return a && b && a->type == b->type && Relop(r.relop, Compare(*a, *b));
    }
    case RES_BITMASK: {
        const sim::Value* v = Find(row, r.tag);
        if (!v) return false;
        const bool zero = (static_cast<ULONG>(v->i) & r.mask) == 0;
        // With a value of 5 and a mask of 2 no bit is shared, so BMR_EQZ matches; with a mask of 4
        // it does not.
        return r.relop == BMR_EQZ ? zero : !zero;
    }
    case RES_SIZE: {
        const sim::Value* v = Find(row, r.tag);
        if (!v) return false;
        const size_t n = SizeOf(*v);
        // The size is turned into a sign by direct comparison, as subtracting unsigned numbers
        // would wrap for the smaller case.
        return Relop(r.relop, n < r.mask ? -1 : (n > r.mask ? 1 : 0));
    }
    default: return false;
    }
}

// ---- Named properties and rows ----

std::optional<sim::PropKey> KeyOfId(const sim::Store& store, uint16_t id) {
    // Ids below 0x8000 are fixed tags and mean the same everywhere. Those from 0x8000 up are named
    // properties, whose ids have to be looked up in the given store and may be unknown there.
    if (id < 0x8000) return sim::PropKey::Tag(id);
    return O().namedKey(store, id);
}

std::optional<sim::PropKey> KeyOfTag(const sim::Store& store, ULONG tag) {
    return KeyOfId(store, static_cast<uint16_t>(PROP_ID(tag)));
}

namespace {

void PutProps(RowMap& row, sim::Store& store, const sim::PropMap& props) {
    for (const auto& [k, v] : props) {
        // Passing false asks for an existing id without creating one, so reading a row does not
        // add names to the store. A property without an id is left out of the row.
        const uint16_t id = O().namedId(store, k, false);
        if (id) row[id] = v;
    }
}

// Appends to a row being built (see RowMap::append).
void PutWantedProps(RowMap& row, const sim::Store& store, const sim::PropMap& props,
                    const std::vector<uint16_t>& wanted) {
    for (uint16_t id : wanted) {
        // Ids that already have a computed value are skipped, which also keeps each id from being
        // appended twice. The row is not in order yet, so the lookup by sorted id cannot be used
        // here.
        if (row.holdsUnsorted(id)) continue;
        const std::optional<sim::PropKey> key = KeyOfId(store, id);
        if (!key) continue;
        auto it = props.find(*key);
        if (it != props.end()) row.append(id, sim::Value(it->second));
    }
}

uint16_t Id(ULONG tag) { return static_cast<uint16_t>(PROP_ID(tag)); }

// A binary value that takes over bytes made for it.
sim::Value BinOf(sim::Bytes&& b) {
    sim::Value v;
    v.type = PT_BINARY;
    v.bin = std::move(b);
    return v;
}

}  // namespace

RowMap ItemRow(sim::Store& store, const sim::Folder& folder, const sim::Item& item, bool forTable,
               const std::vector<uint16_t>* wanted) {
    RowMap row;
    // Without a list the row holds all stored properties, and the extra space is for the computed
    // ones put below, eleven at most.
    row.reserve(wanted ? wanted->size() : item.props.size() + 12);
    if (!wanted) PutProps(row, store, item.props);
    auto want = [wanted](ULONG tag) {
        // The binary search needs wanted in ascending order, as Table::wantedIds() and
        // retakeIfMissing() produce it.
        return !wanted || std::binary_search(wanted->begin(), wanted->end(), Id(tag));
    };
    // Only wanted ones: each id comes once, so the row is sorted when it is complete.
    auto put = [&row, wanted](ULONG tag, sim::Value&& v) {
        // append() adds at the end without placing the id in order, which is why sortById() must
        // run before the row is returned. In the other mode assignment replaces a stored value of
        // the same id.
        if (wanted) row.append(Id(tag), std::move(v));
        else row[Id(tag)] = std::move(v);
    };
    sim::Outlook& o = O();
    // An item outside a table gets its record key and entry id without condition, while a table
    // row has them only if the store is set to show them there.
    if ((!forTable || store.recordKeysInTables) && want(PR_RECORD_KEY))
        put(PR_RECORD_KEY, BinOf(o.recordKey(store, item.num)));
    // The short-term form of the id is used only for table rows of stores that ask for it.
    if ((!forTable || store.entryIdsInTables) && want(PR_ENTRYID))
        put(PR_ENTRYID, BinOf(o.itemEntryId(store, item, forTable && store.shortTermIdsInTables)));
    if (forTable && store.longTermIdsInTables && want(PR_LONGTERM_ENTRYID_FROM_TABLE))
        put(PR_LONGTERM_ENTRYID_FROM_TABLE, BinOf(o.itemEntryId(store, item)));
    if (want(PR_PARENT_ENTRYID)) put(PR_PARENT_ENTRYID, BinOf(o.folderEntryId(store, folder)));
    if (want(PR_STORE_ENTRYID)) put(PR_STORE_ENTRYID, BinOf(o.storeEntryId(store)));
    if (want(PR_STORE_RECORD_KEY)) put(PR_STORE_RECORD_KEY, sim::Value::Bin(store.uid));
    if (want(PR_OBJECT_TYPE)) put(PR_OBJECT_TYPE, sim::Value::Long(MAPI_MESSAGE));
    // The same bytes as the record key, but present even where the store keeps record keys out of
    // its tables.
    if (want(PR_INSTANCE_KEY)) put(PR_INSTANCE_KEY, BinOf(o.recordKey(store, item.num)));
    if (want(PR_HASATTACH)) put(PR_HASATTACH, sim::Value::Bool(!item.attachments.empty()));
    if (want(PR_ACCESS_LEVEL)) put(PR_ACCESS_LEVEL, sim::Value::Long(folder.readOnly ? 0 : 1));
    if (store.mappingSignature && want(PR_MAPPING_SIGNATURE))
        put(PR_MAPPING_SIGNATURE, sim::Value::Bin(*store.mappingSignature));
    // A computed value stands over a stored one: only what is still missing is looked up.
    if (wanted) {
        // Has to come after the computed values, since it fills only the gaps. In the other mode
        // the stored ones go in first and are overwritten, so the same value wins either way.
        PutWantedProps(row, store, item.props, *wanted);
        row.sortById();
    }
    return row;
}

RowMap FolderRow(sim::Store& store, const sim::Folder& folder) {
    RowMap row;
    // The stored properties go in first so that the assignments below replace any that share an
    // id.
    PutProps(row, store, folder.props);
    sim::Outlook& o = O();
    row[Id(PR_ENTRYID)] = sim::Value::Bin(o.folderEntryId(store, folder));
    row[Id(PR_RECORD_KEY)] = sim::Value::Bin(o.recordKey(store, folder.num));
    row[Id(PR_INSTANCE_KEY)] = sim::Value::Bin(o.recordKey(store, folder.num));
    if (folder.parent) row[Id(PR_PARENT_ENTRYID)] = sim::Value::Bin(o.folderEntryId(store, *folder.parent));
    else row[Id(PR_PARENT_ENTRYID)] = sim::Value::Bin(o.folderEntryId(store, folder));
    row[Id(PR_STORE_ENTRYID)] = sim::Value::Bin(o.storeEntryId(store));
    row[Id(PR_STORE_RECORD_KEY)] = sim::Value::Bin(store.uid);
    row[Id(PR_DISPLAY_NAME)] = sim::Value::Str(folder.name);
    // Optional settings that the folder lacks are left out of the row, and a caller asking for
    // them gets a not-found error value.
    if (folder.containerClass) row[Id(PR_CONTAINER_CLASS)] = sim::Value::Str(*folder.containerClass);
    if (folder.offlineFlags) row[Id(PR_OFFLINE_FLAGS)] = sim::Value::Long(*folder.offlineFlags);
    row[Id(PR_OBJECT_TYPE)] = sim::Value::Long(MAPI_FOLDER);
    row[Id(PR_FOLDER_TYPE)] = sim::Value::Long(FOLDER_GENERIC);
    row[Id(PR_CONTENT_COUNT)] = sim::Value::Long(static_cast<int32_t>(folder.items.size()));
    row[Id(PR_SUBFOLDERS)] = sim::Value::Bool(!folder.folders.empty());
    row[Id(PR_ACCESS_LEVEL)] = sim::Value::Long(folder.readOnly ? 0 : 1);
    if (store.mappingSignature) row[Id(PR_MAPPING_SIGNATURE)] = sim::Value::Bin(*store.mappingSignature);
    return row;
}

RowMap StoreRow(sim::Store& store) {
    // Everything here is computed from the store object; no stored property map is merged in,
    // unlike in FolderRow.
    RowMap row;
    sim::Outlook& o = O();
    row[Id(PR_ENTRYID)] = sim::Value::Bin(o.storeEntryId(store));
    row[Id(PR_STORE_ENTRYID)] = sim::Value::Bin(o.storeEntryId(store));
    row[Id(PR_RECORD_KEY)] = sim::Value::Bin(store.uid);
    row[Id(PR_STORE_RECORD_KEY)] = sim::Value::Bin(store.uid);
    row[Id(PR_INSTANCE_KEY)] = sim::Value::Bin(store.uid);
    row[Id(PR_DISPLAY_NAME)] = sim::Value::Str(store.name);
    row[Id(PR_OBJECT_TYPE)] = sim::Value::Long(MAPI_STORE);
    if (store.mappingSignature) row[Id(PR_MAPPING_SIGNATURE)] = sim::Value::Bin(*store.mappingSignature);
    if (store.offline) row[Id(PR_STORE_OFFLINE)] = sim::Value::Bool(*store.offline);
    // The root folder's entry id is given as that of the IPM subtree. A store without a root has
    // no such property.
    if (store.root) row[Id(PR_IPM_SUBTREE_ENTRYID)] = sim::Value::Bin(o.folderEntryId(store, *store.root));
    return row;
}

HRESULT GetIDsFromNamesIn(const sim::Store& store, ULONG count, LPMAPINAMEID* names, ULONG flags,
                          LPSPropTagArray* tags) {
    if (!tags) return MAPI_E_INVALID_PARAMETER;
    *tags = nullptr;
    // A call without names, which in MAPI asks for all of them, is not supported.
    if (!count || !names) return MAPI_E_NO_SUPPORT;
    void* buf = nullptr;
    SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(count)), &buf);
    if (FAILED(sc)) return sc;
    auto* out = static_cast<LPSPropTagArray>(buf);
    out->cValues = count;
    bool missing = false;
    for (ULONG i = 0; i < count; ++i) {
        const MAPINAMEID* n = names[i];
        uint16_t id = 0;
        // An entry is looked up only if it has a GUID and is numeric or has a name string. Others
        // keep id 0 and are reported as missing rather than ending the call.
        if (n && n->lpguid && (n->ulKind == MNID_ID || (n->ulKind == MNID_STRING && n->Kind.lpwstrName))) {
            sim::Guid g;
            std::memcpy(g.b.data(), n->lpguid, 16);
            sim::PropKey k = n->ulKind == MNID_ID ? sim::PropKey::Named(g, n->Kind.lID)
                                                  : sim::PropKey::Named(g, Ansi(n->Kind.lpwstrName));
            // A new id is assigned only when the caller passes MAPI_CREATE; otherwise an unknown
            // name comes back as 0.
            id = O().namedId(store, k, (flags & MAPI_CREATE) != 0);
        }
        if (id) {
            // A name says nothing about type, so the caller has to add one. Id 0x8001 is returned
            // as 0x80010000.
            out->aulPropTag[i] = PROP_TAG(PT_UNSPECIFIED, id);
        } else {
            // The slot is filled even on failure, so tags keep the same positions as the names.
            // The warning result tells the caller to look for PT_ERROR entries.
            out->aulPropTag[i] = PROP_TAG(PT_ERROR, 0);
            missing = true;
        }
    }
    *tags = out;
    return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}

HRESULT GetNamesFromIDsIn(const sim::Store& store, LPSPropTagArray* tags, ULONG* count, LPMAPINAMEID** names) {
    if (!tags || !*tags || !count || !names) return MAPI_E_NO_SUPPORT;
    const ULONG n = (*tags)->cValues;
    void* buf = nullptr;
    // The pointer array is the one block the caller frees; names and GUIDs are chained to it. At
    // least one slot is allocated even for an empty tag list.
    SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(std::max<ULONG>(1, n) * sizeof(LPMAPINAMEID)), &buf);
    if (FAILED(sc)) return sc;
    auto* out = static_cast<LPMAPINAMEID*>(buf);
    bool missing = false;
    for (ULONG i = 0; i < n; ++i) {
        // Set first, because the paths that skip an entry leave it like this: a null at the
        // position of the tag.
        out[i] = nullptr;
        auto k = O().namedKey(store, static_cast<uint16_t>(PROP_ID((*tags)->aulPropTag[i])));
        if (!k) {
            missing = true;
            continue;
        }
        void* p = nullptr;
        void* g = nullptr;
        if (FAILED(MAPIAllocateMore(sizeof(MAPINAMEID), buf, &p)) || FAILED(MAPIAllocateMore(16, buf, &g))) continue;
        auto* id = static_cast<LPMAPINAMEID>(p);
        // The GUID is copied into the caller's memory, as k lasts only for this turn of the loop.
        std::memcpy(g, k->set().b.data(), 16);
        id->lpguid = static_cast<LPGUID>(g);
        if (k->isString()) {
            id->ulKind = MNID_STRING;
            // The name is stored as ANSI and widened here, since MAPINAMEID holds wide strings
            // only.
            id->Kind.lpwstrName = CopyWide(k->name(), buf);
        } else {
            id->ulKind = MNID_ID;
            id->Kind.lID = k->lid();
        }
        out[i] = id;
    }
    *count = n;
    *names = out;
    return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}

// Table::GetLastError uses this to hand out its text. Both strings are chained to the structure,
// so one MAPIFreeBuffer by the caller releases everything.
HRESULT MakeError(const std::string& text, LPMAPIERROR* error) {
    if (!error) return MAPI_E_INVALID_PARAMETER;
    *error = nullptr;
    void* buf = nullptr;
    SCODE sc = MAPIAllocateBuffer(sizeof(MAPIERROR), &buf);
    if (FAILED(sc)) return sc;
    auto* e = static_cast<LPMAPIERROR>(buf);
    e->ulVersion = MAPI_ERROR_VERSION;
    e->lpszError = CopyAnsi(text, buf);
    e->lpszComponent = CopyAnsi("Simulated message store", buf);
    *error = e;
    return S_OK;
}

sim::Bytes BytesOf(ULONG cb, LPENTRYID id) {
    // A null id or a zero length gives empty bytes instead of reading memory.
    if (!id || !cb) return {};
    const BYTE* p = reinterpret_cast<const BYTE*>(id);
    return sim::Bytes(p, p + cb);
}

SCODE AllocCopy(const sim::Bytes& b, ULONG* cb, LPENTRYID* out) {
    *cb = 0;
    *out = nullptr;
    void* buf = nullptr;
    // Empty input still gets a one-byte block, so success always means a non-null pointer, with a
    // length of 0 in that case. The caller frees it with MAPIFreeBuffer.
    SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(std::max<size_t>(1, b.size())), &buf);
    if (FAILED(sc)) return sc;
    if (!b.empty()) std::memcpy(buf, b.data(), b.size());
    *cb = static_cast<ULONG>(b.size());
    *out = static_cast<LPENTRYID>(buf);
    return S_OK;
}

// Takes over the caller's reference to object in every case, so the caller must not release it
// afterwards, not even on failure.
HRESULT HandOut(IUnknown* object, LPCIID iid, LPUNKNOWN* out) {
    *out = nullptr;
    if (!iid) {
        *out = object;  // the object's own interface, with its one reference
        return S_OK;
    }
    void* p = nullptr;
    HRESULT hr = object->QueryInterface(*iid, &p);
    // Comes after QueryInterface, whose own reference keeps the object alive on success. On
    // failure this drops the reference taken over, and out stays null.
    object->Release();
    if (FAILED(hr)) return MAPI_E_INTERFACE_NOT_SUPPORTED;
    *out = static_cast<LPUNKNOWN>(p);
    return S_OK;
}

}  // namespace mapi_impl
