// AbLink: the contacts device link: contact records to and from the handheld's format
// through the PIM adaptor.
#pragma once
#include "handheld/link/BaseLink.h"

class AbLink : public BaseLink {
public:
    AbLink(CkdError* errors, HINSTANCE instance);
    ~AbLink() override;
};
