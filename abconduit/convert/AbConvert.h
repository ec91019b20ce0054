// AbConvert: the contacts converter: a contact record into an Outlook ContactItem and back.
#pragma once
#include "outlook/convert/BaseOLLinkConv.h"

class AbSettings;

class AbConvert : public BaseOLLinkConv {
public:
    AbConvert(CkdCategoryMgr* categories, CkdError* errors, AbSettings* settings);
    ~AbConvert() override;

    DWORD ConvertToOutlook(GRecord* record, COleDispatchDriver& item, BOOL newItem) override;
    DWORD ConvertFromOutlook(GRecord* record, COleDispatchDriver& item) override;
};
