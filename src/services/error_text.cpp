/*
 * Maps a captured exception to user-facing text by rethrowing it and matching its type. A network
 * failure gets the translated connection message, and a client-side refusal that carries words
 * keeps them. Everything else, including a null pointer, gets the caller's fallback key.
 */
#include "services/error_text.h"

#include "db/client.h"
#include "models/error.h"
#include "services/locale_service.h"

namespace tarnwick::error_text {

QString for_user(const std::exception_ptr& error, StringKey fallback) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const NetworkError&) {
        return tarnwick::tr(ERR_NETWORK);
    } catch (const BackendError& refused) {
        // The service's words for what the user can put right; its failures are its own.
        const QString message = refused.message().trimmed();
        // Only 4xx statuses other than 408 (request timeout) keep their message. For example, a
        // 409 with words is shown as is, while a 500 or a 400 with a blank message falls through
        // to the fallback.
        if (refused.status() >= 400 && refused.status() < 500 && refused.status() != 408 &&
            !message.isEmpty()) {
            return message;
        }
    } catch (...) {
    }
    return tarnwick::tr(fallback);
}

bool is_connection_failure(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const NetworkError&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace tarnwick::error_text
