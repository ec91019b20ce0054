#include "framework/error/CaughtException.h"

#include "framework/message/LoadMessage.h"
#include "platform/com/comerror.h"
#include "platform/mfc/CException.h"

kdCaught kdClassifyCaught() {
    kdCaught caught;
    try {
        throw;
    } catch (CException* e) {
        caught.kind = kdCaughtKind::Mfc;
        caught.text = CkdError::ExceptionText(e);
        e->Delete();
    } catch (const CkdError& e) {
        caught.kind = kdCaughtKind::Error;
        caught.error = e;
        caught.text = e.GetText(FALSE);
    } catch (const _com_error& e) {
        caught.kind = kdCaughtKind::Com;
        caught.hr = e.Error();
        caught.text = CkdError::ComErrorText(e);
    } catch (const std::exception& e) {
        caught.text = e.what();
    } catch (...) {
    }
    return caught;
}

DWORD kdAddCaughtException(CkdError& errors, DWORD code, UINT messageId, LPCSTR module, LONG line,
                           UINT comMessageId) {
    kdCaught caught = kdClassifyCaught();
    if (caught.kind == kdCaughtKind::Error && caught.error.GetStatus() != 0) {
        errors += caught.error;
        errors.AddContext(module, line);
        return code;
    }
    const UINT id = caught.kind == kdCaughtKind::Com && comMessageId ? comMessageId : messageId;
    errors.Add(code, LoadMessage(id), caught.text, kdStatusError, module, line);
    return code;
}
