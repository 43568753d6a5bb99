/*
 * Reads each setting from the process environment on every call; qgetenv gives an empty array for
 * an unset variable, so that reads as "".
 */
#include "config/settings.h"

#include <QByteArray>
#include <QtGlobal>

namespace tarnwick::settings {
namespace {

std::string variable(const char* name) {
    return qgetenv(name).toStdString();
}

} // namespace

std::string supabase_url() {
    return variable("SUPABASE_URL");
}
std::string supabase_key() {
    return variable("SUPABASE_KEY");
}
std::string anthropic_api_key() {
    return variable("ANTHROPIC_API_KEY");
}

} // namespace tarnwick::settings
