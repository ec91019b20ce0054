// The logging state that lives as long as the library is loaded (the banners written, the
// category names already reported). Only tests reset it.
#pragma once

void kdResetLoggingState();
