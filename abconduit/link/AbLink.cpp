#include "abconduit/link/AbLink.h"

AbLink::AbLink(CkdError* errors, HINSTANCE instance) : BaseLink(errors, instance) {}

AbLink::~AbLink() = default;
