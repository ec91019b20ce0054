// The collection classes: arrays, lists and maps.
#pragma once
#include "platform/mfc/CArray.h"
#include "platform/mfc/CList.h"
#include "platform/mfc/CMap.h"
