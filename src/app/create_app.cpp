#include "app/create_app.h"

#include "config/version.h"
#include "net/http.h"
#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/theme.h"

namespace tarnwick {
namespace {

void apply_layout_direction(const QString& code) {
    QApplication::setLayoutDirection(is_rtl_locale(code) ? Qt::RightToLeft : Qt::LeftToRight);
}

} // namespace

std::unique_ptr<QApplication> create_app(int& argc, char** argv) {
    http::global_init();

    // The saved language, before any text exists.
    locale_service::initialize();

    auto app = std::make_unique<QApplication>(argc, argv);

    QApplication::setApplicationName(tr(APP_NAME));
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));
    // Lets the desktop match windows and notifications to the installed launcher entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.tarnwick.Tarnwick"));

    apply_layout_direction(current_locale());
    QObject::connect(locale_changed(), &LocaleNotifier::changed, app.get(),
                     &apply_layout_direction);

    theme::apply_theme(*app); // reads the saved theme preference itself

    return app;
}

} // namespace tarnwick
