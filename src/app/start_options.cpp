#include "app/start_options.h"

#include "services/autostart.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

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
    const QCommandLineOption import_file(
        QStringLiteral("import"),
        QStringLiteral(
            "Preview a Markdown roadmap FILE for import (in the running window, if any)."),
        QStringLiteral("FILE"));
    parser.addOption(import_file);
    parser.process(arguments);
    StartOptions options;
    options.background = parser.isSet(background);
    if (parser.isSet(import_file) && !parser.value(import_file).isEmpty()) {
        // Absolute here: a running instance, started elsewhere, gets the path.
        options.import_file = QFileInfo(parser.value(import_file)).absoluteFilePath();
    }
    return options;
}

} // namespace tarnwick
