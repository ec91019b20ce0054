#include "handheld/link/BaseLink.h"

BaseLink::BaseLink(CkdError* errors, HINSTANCE instance)
    : m_adaptor(errors), m_pTextBuffer(new char[kdLinkTextBufferSize]()), m_hInstance(instance), m_pErrors(errors) {}

BaseLink::~BaseLink() { delete[] m_pTextBuffer; }
