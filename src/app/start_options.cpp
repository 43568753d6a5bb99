#include "app/start_options.h"

#include "services/autostart.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace tarnwick {

StartOptions parse_start_options(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    // Help text stays English, as the rest of --help is Qt's.
    const QCommandLineOption background(
        QLatin1String(autostart::BACKGROUND_OPTION),
        QStringLiteral("Start hidden in the tray (minimised without one), as at login."));
    parser.addOption(background);
    parser.process(arguments);
    StartOptions options;
    options.background = parser.isSet(background);
    return options;
}

} // namespace tarnwick
