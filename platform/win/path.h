// Joining host paths: the one place where the separator is written ("/").
#pragma once
#include "platform/mfc/CString.h"

// folder + "/" + name, with exactly one "/" between them; an empty folder gives name.
CString PathJoin(const CString& folder, const CString& name);
