/*
 * Does fixed-point money arithmetic on a 64-bit count of 1/10000 units, with a status carried
 * beside the amount. Addition and subtraction first merge the statuses of both operands and
 * compute only when the merged status is valid. Arithmetic results pass through one helper that
 * turns overflow into the invalid status. Conversion from and to text or a VARIANT is left to
 * VariantChangeType.
 */
#include "platform/mfc/COleCurrency.h"

#include <limits>

namespace {
// Invalid outranks null. When both operands are valid the result is a valid 0, which tells the
// caller to go on and compute.
COleCurrency Combined(const COleCurrency& a, const COleCurrency& b) {
    COleCurrency r;
    if (a.GetStatus() == COleCurrency::invalid || b.GetStatus() == COleCurrency::invalid)
        r.SetStatus(COleCurrency::invalid);
    else if (a.GetStatus() == COleCurrency::null || b.GetStatus() == COleCurrency::null)
        r.SetStatus(COleCurrency::null);
    return r;
}

// On overflow the value is ignored and the amount stays at the constructor's 0.
COleCurrency FromInt64(bool overflow, int64_t value) {
    COleCurrency r;
    if (overflow) r.SetStatus(COleCurrency::invalid);
    else r.m_cur.int64 = value;
    return r;
}
}  // namespace

COleCurrency::COleCurrency(const VARIANT& value) { *this = value; }

COleCurrency& COleCurrency::operator=(CY value) {
    m_cur = value;
    m_status = valid;
    return *this;
}

COleCurrency& COleCurrency::operator=(const VARIANT& value) {
    VARIANT cy;
    VariantInit(&cy);
    if (SUCCEEDED(VariantChangeType(&cy, &value, 0, VT_CY))) {
        m_cur = cy.cyVal;
        m_status = valid;
    } else {
        m_cur.int64 = 0;
        m_status = invalid;
    }
    return *this;
}

void COleCurrency::SetCurrency(LONG units, LONG fractionalUnits) {
    // The fraction is added with its own sign: (12, 5000) gives 125000, or 12.5, but (-12, 5000)
    // gives -115000, or -11.5.
    int64_t v = static_cast<int64_t>(units) * 10000 + fractionalUnits;  // cannot overflow 64 bits
    m_cur.int64 = v;
    m_status = valid;
}

bool COleCurrency::operator==(const COleCurrency& other) const {
    return m_status == other.m_status && (m_status != valid || m_cur.int64 == other.m_cur.int64);
}

COleCurrency COleCurrency::operator+(const COleCurrency& other) const {
    COleCurrency r = Combined(*this, other);
    if (r.GetStatus() != valid) return r;
    int64_t sum;
    bool overflow = __builtin_add_overflow(m_cur.int64, other.m_cur.int64, &sum);
    return FromInt64(overflow, sum);
}

COleCurrency COleCurrency::operator-(const COleCurrency& other) const {
    COleCurrency r = Combined(*this, other);
    if (r.GetStatus() != valid) return r;
    int64_t diff;
    bool overflow = __builtin_sub_overflow(m_cur.int64, other.m_cur.int64, &diff);
    return FromInt64(overflow, diff);
}

COleCurrency COleCurrency::operator-() const {
    if (m_status != valid) return *this;
    // The smallest int64_t has no positive counterpart, so negating it would overflow.
    if (m_cur.int64 == std::numeric_limits<int64_t>::min()) return FromInt64(true, 0);
    return FromInt64(false, -m_cur.int64);
}

COleCurrency COleCurrency::operator*(LONG factor) const {
    if (m_status != valid) return *this;
    int64_t product;
    // The factor is a plain integer, so the scale is kept: 12.5 * 3 is 125000 * 3 = 375000, or
    // 37.5.
    bool overflow = __builtin_mul_overflow(m_cur.int64, static_cast<int64_t>(factor), &product);
    return FromInt64(overflow, product);
}

COleCurrency COleCurrency::operator/(LONG divisor) const {
    if (m_status != valid) return *this;
    if (divisor == 0 || (m_cur.int64 == std::numeric_limits<int64_t>::min() && divisor == -1)) return FromInt64(true, 0);
    // Digits past the fourth decimal are cut off: 1 / 3 is 10000 / 3 = 3333, or 0.3333.
    return FromInt64(false, m_cur.int64 / divisor);
}

CString COleCurrency::Format(DWORD, LCID) const {
    if (m_status == null) return CString();
    if (m_status == invalid) return CString("Invalid currency");
    VARIANT cy, text;
    VariantInit(&cy);
    VariantInit(&text);
    cy.vt = VT_CY;
    cy.cyVal = m_cur;
    if (FAILED(VariantChangeType(&text, &cy, 0, VT_BSTR))) return CString();
    // Must be built before VariantClear frees the BSTR.
    CString s(text.bstrVal, static_cast<int>(SysStringLen(text.bstrVal)));
    VariantClear(&text);
    return s;
}

BOOL COleCurrency::ParseCurrency(LPCSTR text, DWORD, LCID) {
    VARIANT src;
    VariantInit(&src);
    src.vt = VT_BSTR;
    src.bstrVal = CString(text).AllocSysString();
    *this = src;  // invalid when it does not convert
    VariantClear(&src);
    return m_status == valid;
}
