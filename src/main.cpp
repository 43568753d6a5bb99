// Entry point: the arguments all go to Qt; configuration comes from the environment.
#include "app/create_app.h"
#include "app/main_controller.h"
#include "config/dotenv.h"
#include "net/http.h"

#include <QCommandLineParser>

int main(int argc, char** argv) {
    tarnwick::http::global_init(); // once, before any thread makes a request
    // Reads no setting a .env file may give (only the saved language and theme).
    const auto app = tarnwick::create_app(argc, argv);
    {
        // --help and --version answer and end the process; Qt's own options are already taken.
        QCommandLineParser parser;
        parser.addHelpOption();
        parser.addVersionOption();
        parser.process(*app);
    }
    // Once the application knows its directory (the file beside the executable counts on
    // every platform), and before the controller reads any configuration.
    tarnwick::dotenv::load();
    tarnwick::MainController controller(app.get());
    return controller.run();
}
