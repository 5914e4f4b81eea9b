#include "Recovery.h"

#include "Text.h"

namespace tarmaq::bot {

using Kind = browser::LoadOutcome::Kind;

bool IsFailedLoad(const browser::LoadOutcome& load) {
    switch (load.kind) {
    case Kind::Succeeded:
    case Kind::Superseded:
        return false;
    case Kind::NeverCompleted:
    case Kind::RendererGone:
        return true;
    case Kind::Failed:
        break;
    }
    const int status = load.httpStatus;
    return status == 0 || status >= 500 || status == 408 || status == 429;
}

std::u16string FailureReason(const browser::LoadOutcome& load) {
    switch (load.kind) {
    case Kind::NeverCompleted:
        return u"страница не загрузилась вовремя";
    case Kind::RendererGone:
        return u"процесс страницы завершился";
    default:
        break;
    }
    if (load.httpStatus >= 500)
        return u"ошибка сервера " + IntToText(load.httpStatus);
    if (load.httpStatus != 0)
        return u"ответ сервера " + IntToText(load.httpStatus);
    return u"нет связи с сервером";
}

} // namespace tarmaq::bot
