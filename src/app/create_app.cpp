#include "app/create_app.h"

#include "config/version.h"
#include "net/http.h"

namespace tarnwick {

std::unique_ptr<QApplication> create_app(int& argc, char** argv) {
    http::global_init();

    // Seam (locale service): load the saved language preference here, before any text
    // exists: locale_service::initialize().

    auto app = std::make_unique<QApplication>(argc, argv);

    // Seam (locale service): the name becomes tr(APP_NAME); the English name until then.
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));

    // Seam (locale service): layout direction right-to-left for RTL_LOCALES, and the same
    // rule re-applied from a handler on locale_changed().

    // Seam (theme): apply_theme(*app), which reads the saved theme preference itself.

    return app;
}

} // namespace tarnwick
