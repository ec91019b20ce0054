// Interim bodies of operations the drivers call that are built elsewhere.
#include "engine/BaseConduit.h"
#include "outlook/convert/BaseOLLinkConv.h"
#include "platform/mfc/COleDateTime.h"
#include "state/BaseSettings.h"
#include "state/PendingOperation.h"

