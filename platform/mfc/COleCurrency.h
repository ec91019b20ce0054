// COleCurrency: a currency value (CY, 1/10000 units) with a status.
#pragma once
#include "platform/com/variant.h"
#include "platform/mfc/CString.h"

class COleCurrency {
public:
    enum CurrencyStatus : LONG { valid = 0, invalid = 1, null = 2 };

    COleCurrency() { m_cur.int64 = 0; }
    COleCurrency(CY value) : m_cur(value) {}
    // The variant converted to currency; invalid when it cannot be.
    COleCurrency(const VARIANT& value);
    COleCurrency(LONG units, LONG fractionalUnits) { SetCurrency(units, fractionalUnits); }

    COleCurrency& operator=(CY value);
    COleCurrency& operator=(const VARIANT& value);

    CurrencyStatus GetStatus() const { return m_status; }
    void SetStatus(CurrencyStatus status) { m_status = status; }
    // units + fractionalUnits / 10000; invalid on overflow.
    void SetCurrency(LONG units, LONG fractionalUnits);
    operator CY() const { return m_cur; }

    // Equal status and, when valid, equal value.
    bool operator==(const COleCurrency& other) const;
    bool operator!=(const COleCurrency& other) const { return !(*this == other); }
    bool operator<(const COleCurrency& other) const { return m_cur.int64 < other.m_cur.int64; }
    bool operator>(const COleCurrency& other) const { return m_cur.int64 > other.m_cur.int64; }
    bool operator<=(const COleCurrency& other) const { return m_cur.int64 <= other.m_cur.int64; }
    bool operator>=(const COleCurrency& other) const { return m_cur.int64 >= other.m_cur.int64; }

    // A result is invalid when an operand is invalid or it overflows, null when an
    // operand is null; division by 0 is invalid.
    COleCurrency operator+(const COleCurrency& other) const;
    COleCurrency operator-(const COleCurrency& other) const;
    COleCurrency operator-() const;
    COleCurrency operator*(LONG factor) const;
    COleCurrency operator/(LONG divisor) const;
    COleCurrency& operator+=(const COleCurrency& other) { return *this = *this + other; }
    COleCurrency& operator-=(const COleCurrency& other) { return *this = *this - other; }
    COleCurrency& operator*=(LONG factor) { return *this = *this * factor; }
    COleCurrency& operator/=(LONG divisor) { return *this = *this / divisor; }

    // The invariant text ("-12.5"); empty when null, "Invalid currency" when invalid.
    CString Format(DWORD flags = 0, LCID lcid = 0) const;
    // Parses the invariant text; FALSE and invalid when it is not a currency value.
    BOOL ParseCurrency(LPCSTR text, DWORD flags = 0, LCID lcid = 0);

    CY m_cur;
    CurrencyStatus m_status = valid;
};
