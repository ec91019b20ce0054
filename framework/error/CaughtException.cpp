/*
 * Turns the exception being handled into a kdCaught record and feeds that into a CkdError list, a
 * text or a new throw. kdClassifyCaught is the only place that looks at exception types; the other
 * functions decide by the record's kind. Those that call it must run inside a catch block, while
 * kdAddCaught works on a finished record and can run later.
 */
#include "framework/error/CaughtException.h"

#include <new>

#include "framework/message/LoadMessage.h"
#include "platform/com/comerror.h"
#include "platform/mfc/CException.h"

kdCaught kdClassifyCaught() {
    kdCaught caught;
    try {
        // Rethrows the current exception so that the handlers below can sort it by type. With no
        // exception in flight, this ends the program through std::terminate.
        throw;
    } catch (CException* e) {
        caught.kind = kdCaughtKind::Mfc;
        caught.memory = dynamic_cast<CMemoryException*>(e) != nullptr;
        caught.text = CkdError::ExceptionText(e);
        // Type and text are read before this, as the object may not be used after Delete.
        e->Delete();
    } catch (const CkdError& e) {
        caught.kind = kdCaughtKind::Error;
        caught.error = e;
        caught.text = e.GetText(FALSE);
    } catch (const CkdError* e) {
        caught.kind = kdCaughtKind::Error;
        // A null pointer still counts as kind Error, with a default-constructed error.
        if (e) caught.error = *e;
        caught.text = caught.error.GetText(FALSE);
    } catch (const _com_error& e) {
        caught.kind = kdCaughtKind::Com;
        caught.hr = e.Error();
        caught.text = CkdError::ComErrorText(e);
    } catch (const std::bad_alloc& e) {
        caught.memory = true;
        caught.text = e.what();
    } catch (const std::exception& e) {
        caught.text = e.what();
    } catch (...) {
    }
    return caught;
}

DWORD kdAddCaught(CkdError& errors, const kdCaught& caught, DWORD code, const CString& message, LPCSTR module,
                  LONG line) {
    // A CkdError with status 0 is not merged but becomes a new entry with the given code and
    // message, like any other exception.
    if (caught.kind == kdCaughtKind::Error && caught.error.GetStatus() != 0) {
        // The context is added to a copy, because the record is const.
        CkdError thrown(caught.error);
        thrown.AddContext(module, line);
        errors += thrown;
        return code;
    }
    errors.Add(code, message, caught.text, kdStatusError, module, line);
    return code;
}

DWORD kdAddCaughtException(CkdError& errors, DWORD code, UINT messageId, LPCSTR module, LONG line, UINT comMessageId) {
    const kdCaught caught = kdClassifyCaught();
    const UINT id = caught.kind == kdCaughtKind::Com && comMessageId ? comMessageId : messageId;
    return kdAddCaught(errors, caught, code, LoadMessage(id), module, line);
}

DWORD kdAddCaughtException(CkdError& errors, DWORD code, const CString& message, LPCSTR module, LONG line) {
    return kdAddCaught(errors, kdClassifyCaught(), code, message, module, line);
}

DWORD kdAddCaughtExceptionAfter(CkdError& errors, DWORD code, const CString& message, LPCSTR module, LONG line) {
    const kdCaught caught = kdClassifyCaught();
    const bool raised = caught.kind == kdCaughtKind::Error;
    if (raised) errors += caught.error;
    // The text is left empty for a CkdError, as its own entries were merged just above and would
    // otherwise appear twice.
    errors.Add(code, message, raised ? CString() : caught.text, kdStatusError, module, line);
    return code;
}

bool kdCollectCaughtException(CkdError& collected, CString& text) {
    const kdCaught caught = kdClassifyCaught();
    if (caught.kind != kdCaughtKind::Error) {
        // Written only for exceptions other than CkdError; on true the caller's text is unchanged.
        text = caught.text;
        return false;
    }
    collected += caught.error;
    return true;
}

void kdRaiseCaughtException(DWORD code, const CString& message, LPCSTR module, LONG line) {
    const kdCaught caught = kdClassifyCaught();
    // No context and no new message are added here, and code and message go unused.
    if (caught.kind == kdCaughtKind::Error) throw caught.error;
    CkdError raised;
    raised.Add(code, message, caught.text, kdStatusError, module, line);
    throw raised;
}
