// The COM and OLE Automation area in one include.
#pragma once
#include "platform/com/ComPtr.h"
#include "platform/com/DispatchObject.h"
#include "platform/com/bstr.h"
#include "platform/com/combase.h"
#include "platform/com/comerror.h"
#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/safearray.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
