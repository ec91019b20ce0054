// Reaching the object model of the simulated Outlook.
#pragma once
#include "platform/com/dispatch.h"

// Outlook's Application object (one reference); MK_E_UNAVAILABLE when Outlook is not
// running.
HRESULT OlGetApplication(IDispatch** application);
// Registers the "Outlook.Application" server for CoCreateInstance (it fails with
// CO_E_SERVER_EXEC_FAILURE while Outlook is not running).
HRESULT OlRegisterServer();
